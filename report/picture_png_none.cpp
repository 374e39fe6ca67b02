// Builds without cairo (the Windows programs, the web page) write the
// picture as SVG only.
#include "picture.h"

namespace cassix::report::picture {

bool PngAvailable() { return false; }

bool Png(const Drawing&, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    error = "this build draws no PNG pictures (it was built without cairo); an .svg file it draws";
    return false;
}

}  // namespace cassix::report::picture
