#pragma once
// The classic outline's file, data folder + package key + ".tree": written after every change
// of the outline, read back when a project with a kept outline is opened.
#include <string_view>

#include "workspace/package/main_window_state.h"
#include "workspace/package/tree_file.h"

namespace quenby {

inline constexpr std::string_view kEmptyTreeFileMessage = "nil";

// What the window shows after a load.
struct OutlineLoad {
  bool nil = false;                // the file held no node at all: show "nil", nothing else
  bool started = false;            // Tag > 0: the classic workflow button takes the tool-tip colour
  bool encrypted = false;          // Tag > 2: show the encrypted marker, colour the encrypt button
  bool attachmentEnabled = false;  // gNeedAttatchMent is 1: enable the (hidden) attachment button
};

// Writes w.tv with the root attributes app, state (w.tv.Tag), bidforId (w.gBidForId) and
// needAttachMent (w.gNeedAttatchMent). Throws std::runtime_error when it cannot be written.
void SaveOutlineTree(const MainWindowState& w, const std::string& app = runningExecutablePath());

// Clears w.tv and rebuilds it from the file; sets w.tv.Tag, w.gNeedAttatchMent, w.gBidForId
// and, when encrypted, marks the open package encrypted. Throws TreeFileError for a file that cannot be
// read, is not well-formed or lacks a mandatory attribute.
OutlineLoad LoadOutlineTree(MainWindowState& w);

}  // namespace quenby
