# The frame timeline, included by the shell's build (and by its tests when the
# shell is not configured); defined once.
if(NOT TARGET plenivar_timeline)
  plenivar_library(plenivar_timeline
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/timeline.cpp
    LIBS plenivar_effects plenivar_gfx)
endif()
