// plenivar-inspect's commands for the show's 3D formats: a scene, mesh or
// material file as text, read through the show's own loaders.
#pragma once

int inspect_scene(int argc, char** argv);
int inspect_mesh(int argc, char** argv);
int inspect_material(int argc, char** argv);
