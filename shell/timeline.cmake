# The frame timeline and its scene parts, included by the shell's build (and by its tests when the
# shell is not configured); defined once.
if(NOT TARGET plenivar_timeline)
  plenivar_library(plenivar_timeline
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/timeline.cpp ${CMAKE_CURRENT_LIST_DIR}/scene_parts.cpp
    LIBS plenivar_effects plenivar_scene_system plenivar_render plenivar_gfx m)
endif()
