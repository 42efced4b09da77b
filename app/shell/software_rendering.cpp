#include "app/shell/software_rendering.hpp"

#include <string_view>

#include <glib.h>

namespace qv::shell {

void leave_out_gl_presentation() {
    // With NEVER the web process paints into memory; handing that to the window through
    // DMA-BUF buffers only adds an EGL display in both processes, a slower first frame
    // (0.15-0.3 s under Xvfb) and WebDriver screenshots that never complete (without it
    // they mostly do). The engine then hands the painted bitmaps over shared memory.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    // Nothing in this window draws with GL, so GDK need not load the GL stack (Mesa
    // and LLVM under Xvfb) to pick its visuals.
    g_setenv("GDK_GL", "disable", FALSE);
}

bool asked_for_software_rendering(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--software-rendering") return true;
    }
    return false;
}

}  // namespace qv::shell
