// The program's icon for desktops and menus: the show's glowing heart on a
// rounded tile of its night ground, painted at any size.
#pragma once

// Writes a size x size PNG to path. 1 on success; 0 with a message on
// standard error when it cannot be painted or written.
int content_icon_write(const char* path, int size);
