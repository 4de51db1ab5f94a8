#pragma once
// The OpenGL 3 backend calls GL through the system's libGL, declared here, instead of through the
// loader ImGui 1.86 ships, which writes one entry past its table.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
