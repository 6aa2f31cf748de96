/*
 * Maps a tool number to the base64 text of a 24 x 24 PNG picture for the seal control's toolbar.
 * Only 10, 11 and 12 have a picture, and every other number gives an empty string. The strings are
 * literals, so the returned pointer stays valid for the whole program and must not be freed.
 */
#include "signing/hrpt_tool_icons.h"

namespace quenby {

// 24 x 24 PNG pictures of the custom seal tools, as the seal application takes them.
const char* hrptToolPicture(int tool) {
  // The empty string from the default case lets callers tell an unknown tool number from one that
  // has a picture.
  switch (tool) {
    case 10:
      return "iVBORw0KGgoAAAANSUhEUgAAABgAAAAYCAYAAADgdz34AAAAgElEQVR42mNgIAJckpP7D8IM1AQwQ3FhmhlMkUWkaCTZEnJcRZIecsOWK"
             "H2URhxB/"
             "YQUUCpPWwvwRRSxSRNvZBNKCcSke4KpiVoWkBUHyOJUt4AUMZrlBZJzMs2KCpoXduQU1zY2NnBMkwoH2QJcmKKIxGUQjE+"
             "Wz4gBNLdgeAEAXQExGq48tMUAAAAASUVORK5CYII=";
    case 11:
      return "iVBORw0KGgoAAAANSUhEUgAAABgAAAAYCAYAAADgdz34AAAAcklEQVR42mNgoCewsbH5Tywm24LXr18TxKMWDLwFl+"
             "TksGKqWIDLcKIsIWQBPoOIsgSfBTDNhOIAryW4LEB2HbEWYLWEkAXoqYhQcFFkAb7IHRo+oIkFNItkmidTumQ0uhQVVC/"
             "skKvIoVMf0LTSpwUAAK3KUo30w+VgAAAAAElFTkSuQmCC";
    case 12:
      return "iVBORw0KGgoAAAANSUhEUgAAABgAAAAYCAYAAADgdz34AAAAa0lEQVR42mNgoCewsbH5Tywm24LXr18TxKMWUGSBRtSJ/"
             "8g02RaADMCGcRpOrAW4DMZmEUUW4Asisi2AaSYUyTgtGbVg1ALaJ1O6ZDRiigqKCjti4oDi0pSgS4m1ALmKpKsPKLKAppU+"
             "LQAA109aWPeGCl8AAAAASUVORK5CYII=";
    default: return "";
  }
}

}  // namespace quenby
