#pragma once
// Our build of Dear ImGui: 32-bit characters, so text fields hold emoji above U+FFFF intact, and
// the FreeType font builder, which draws hinted outlines and colour glyphs.

#define IMGUI_USE_WCHAR32
#define IMGUI_ENABLE_FREETYPE
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#define IMGUI_DISABLE_DEMO_WINDOWS
