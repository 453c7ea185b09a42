// The viewer's own pictures, drawn in code: the tree's folders (closed, and
// open while selected), the selective list's marks, and the buttons of its
// two toolbars, which differ in colour.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace tovra::viewer {

inline constexpr int kPictureSize = 16;

// Normal: a closed folder; Selected: an open one.
QIcon FolderIcon();
// Mark 1: ignore (a red cross in a box); 2: receive (a green tick in a box);
// any other: a null picture.
QPixmap MarkPixmap(int mark);
// The button of a command on toolbar 143 or 148; a null icon for a command
// that has no button.
QIcon ToolbarIcon(int toolbar, int command);
// The program's icon, also the About box's.
QIcon ProgramIcon();

}  // namespace tovra::viewer
