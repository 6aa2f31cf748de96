# Lays out the program's "web" folder that the local page server serves: our own files from
# the source tree's web/, and Debian's pdf.js viewer (libjs-pdf) with the CMaps of poppler-data
# (Debian's pdf.js ships only a few Japanese ones; Chinese documents need Adobe-GB1 and -CNS1).
# Everything is copied, never linked: the page server refuses files whose real path leaves
# the web folder.
#
#   cmake -DSOURCE_WEB=... -DPDFJS_DIR=/usr/share/javascript/pdf -DCMAP_DIR=/usr/share/poppler/cMap
#         -DOUT=.../dist/web -P lay_web.cmake
foreach(var SOURCE_WEB PDFJS_DIR CMAP_DIR OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "lay_web: ${var} not given")
  endif()
endforeach()
foreach(need "${PDFJS_DIR}/web/viewer.html" "${PDFJS_DIR}/build/pdf.worker.js" "${CMAP_DIR}/Adobe-GB1/UniGB-UCS2-H")
  if(NOT EXISTS "${need}")
    message(FATAL_ERROR "lay_web: ${need} is missing; run scripts/install-deps.sh (libjs-pdf, poppler-data)")
  endif()
endforeach()

file(MAKE_DIRECTORY "${OUT}" "${OUT}/build" "${OUT}/cmaps")
file(COPY "${SOURCE_WEB}/" DESTINATION "${OUT}")

# Viewer and its resources; Debian links some folders into /usr/share/pdf.js.
file(COPY "${PDFJS_DIR}/web/viewer.js" "${PDFJS_DIR}/web/viewer.css" DESTINATION "${OUT}")
foreach(dir images locale standard_fonts)
  file(REAL_PATH "${PDFJS_DIR}/web/${dir}" real)
  file(COPY "${real}/" DESTINATION "${OUT}/${dir}")
endforeach()
file(COPY "${PDFJS_DIR}/build/pdf.js" "${PDFJS_DIR}/build/pdf.worker.js" "${PDFJS_DIR}/build/pdf.sandbox.js"
     DESTINATION "${OUT}/build")

# CMaps flat in one folder, as pdf.js asks for them by bare name.
file(GLOB cmaps LIST_DIRECTORIES false "${CMAP_DIR}/*" "${CMAP_DIR}/*/*")
file(COPY ${cmaps} DESTINATION "${OUT}/cmaps")

# The viewer page: pdf.js from web/build (the page server serves nothing above web/), our
# script before the viewer's so that it sets the viewer's options when it loads, and our styles.
file(READ "${PDFJS_DIR}/web/viewer.html" html)
set(from "<script src=\"../build/pdf.js\"></script>")
string(FIND "${html}" "${from}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "lay_web: ${PDFJS_DIR}/web/viewer.html no longer loads ../build/pdf.js")
endif()
string(REPLACE "${from}" "<script src=\"build/pdf.js\"></script>\n<script src=\"quenby-viewer.js\"></script>" html "${html}")
# Our styles after the viewer's.
set(css "<link rel=\"stylesheet\" href=\"viewer.css\">")
string(FIND "${html}" "${css}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "lay_web: ${PDFJS_DIR}/web/viewer.html no longer links viewer.css")
endif()
string(REPLACE "${css}" "${css}\n    <link rel=\"stylesheet\" href=\"quenby-viewer.css\">" html "${html}")
set(page "${OUT}/viewer.html")
if(EXISTS "${page}")
  file(READ "${page}" old)
endif()
if(NOT old STREQUAL html)
  file(WRITE "${page}.tmp" "${html}")
  file(RENAME "${page}.tmp" "${page}")
endif()
