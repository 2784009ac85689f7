#pragma once
// The web views draw through Qt Quick's scene graph. Where OpenGL is itself drawn by the processor
// (Mesa's llvmpipe or softpipe: a virtual display, a machine without a graphics driver), the
// scene graph's own software renderer is several times faster than OpenGL emulated in software,
// which makes a flood of output in a web terminal crawl. The web terminal asks once, before its
// first page; nothing changes once any Qt Quick window exists (a browser panel came first), nor
// when QT_QUICK_BACKEND names a backend.
#include <QString>

namespace hd {

// Whether an OpenGL renderer name is a software one ("llvmpipe (LLVM 15.0.6, 256 bits)" …).
bool is_software_gl(const QString& renderer);

// Switches Qt Quick to its software renderer when OpenGL is software or missing; returns whether
// it did. Only the first call looks.
bool prefer_software_scene_on_software_gl();

} // namespace hd
