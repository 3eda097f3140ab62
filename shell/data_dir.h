// Where the show's data comes from, for the show and the capture tool alike:
//
//   if (!data_dir_choose(dataOption, "plenivar")) return 2;   // --data DIR or null
//   demo_startup(...);
//
// --data DIR wins; otherwise the working directory when it holds "data.dat" or
// "data/" (so a folder with data of its own plays that); otherwise the
// installed data folder: "../share/plenivar" beside the program's bin folder,
// then the folder the build was configured to install to. The folder chosen
// becomes the asset layer's data folder; inside it files are looked up as
// always, in "data.dat" first, then under "data/".
#pragma once

// Whether directory holds a regular file "data.dat" or a folder "data".
int data_dir_holds_data(const char* directory);

// The lookup itself: explicitDir when given; "" for the working directory when
// it holds data; else the first of the installed folders that does; else null.
const char* data_dir_find(const char* explicitDir, const char* const* installed, int installedCount);

// Finds the data folder as above and hands it to the asset layer. An explicit
// folder that is not one, or holds no data, is refused with a message on
// standard error naming program: 0. When nothing holds data the working
// directory stays the data folder, and start-up reports what is missing: 1.
int data_dir_choose(const char* explicitDir, const char* program);
