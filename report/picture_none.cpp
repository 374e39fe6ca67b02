// Builds without cairo draw no pictures.
#include "cassix/report.h"

namespace cassix::report {

bool PicturesAvailable() { return false; }

bool Picture(const Recording&, const reader::Account&, PictureFormat, std::vector<uint8_t>&, std::string& error) {
    error = "this build draws no pictures (it was built without cairo)";
    return false;
}

}  // namespace cassix::report
