// Ticking and unticking items of a job's selection by host path, the edits
// a front end makes when a person marks a file or folder (the command line's
// `job select` / `job deselect`, the explorer tree's check marks).
#pragma once

#include <string>

namespace tavo32 {

class CTavo32Doc;

// Selects the item at `hostPath` with everything below it: deselections at
// and below it and selections below it are dropped, and it is added unless
// a selected folder holds it already. False (with `why`) when the path does
// not exist or has no system form.
bool SelectHostPath(CTavo32Doc& doc, const std::string& hostPath, std::string* why = nullptr);

// Leaves the item at `hostPath` out: a selected item is removed with every
// edit below it; an item inside a selected folder is added to the
// deselections. False (with `why`) when it is not selected at all or cannot
// be named.
bool DeselectHostPath(CTavo32Doc& doc, const std::string& hostPath, std::string* why = nullptr);

}  // namespace tavo32
