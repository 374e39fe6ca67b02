/*
 * Stands in where libsndfile is missing: WriteOtherFormat refuses every request with a message and
 * leaves frames as it was.
 */
#include "encode/recording_output.h"

namespace cassix::encode {

bool OtherFormatsAvailable() { return false; }

bool WriteOtherFormat(const std::string&, const std::vector<uint8_t>&, const RecordingFormat&, uint64_t&,
                      std::string& error) {
    error = "this build writes only mono 8-bit 22,050 Hz WAVE files (built without libsndfile)";
    return false;
}

}  // namespace cassix::encode
