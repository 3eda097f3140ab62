// plenivar-inspect: commands share one signature so that new file kinds
// (scenes, meshes, materials) join the table in inspect_main.cpp.
#pragma once

// argv[0] is the command name; returns the process exit code.
int inspect_list(int argc, char** argv);
int inspect_extract(int argc, char** argv);
int inspect_picture(int argc, char** argv);
