// SCTE-35 cues, on every PID a PMT names with stream_type 0x86: each
// splice_info_section's CRC_32 (a bad one is a CRC_error), its command and
// segmentation descriptors, and the checks ad insertion lives on:
//   - the picture the program's video presents at the splice time, and
//     whether a decoder can start there (an IDR, or an intra picture after a
//     sequence header);
//   - how long before its splice time the cue came (its pre-roll), on the
//     program's clock;
//   - outs and ins in pairs (and segmentation starts and ends), and a break
//     that lasts what its break_duration (segmentation_duration) says.
// splice_null and bandwidth_reservation are heartbeats: counted, not
// listed.
#ifndef VANTREL_INSPECT_CUE_CHECKS_H_
#define VANTREL_INSPECT_CUE_CHECKS_H_

#include <cstddef>
#include <cstdint>

#include "inspect/inspection.h"
#include "timing/pes_header.h"

// The pre-roll below which a cue is said to come late: ad insertion
// systems want an arm time of 5 to 8 s.
constexpr double kShortPreroll = 5.0;

// A PID a PMT now names (or stopped naming): a cue PID starts being read,
// and its program's video PID watched.
void followCuePid(Inspection& inspection, uint16_t pid);

// A whole section on a cue PID whose CRC_32 matched (a repeat of the last
// one too: each is counted); returns whether it was sound.
bool readCueSection(Inspection& inspection, uint16_t pid, const uint8_t* section, size_t length,
                    const PacketPlace& place);

// A PES header on a watched video PID (its timestamps, null when absent),
// with the payload of its packet after the header.
void watchPictureStart(Inspection& inspection, PidRecord& record, const int64_t* pts,
                       const int64_t* dts, const uint8_t* payload, int length);

// More payload of the PES packet in hand on a watched video PID.
void watchPicturePayload(Inspection& inspection, PidRecord& record, const uint8_t* payload,
                         int length);

// At the end of the file: the last pictures, and every check that needs
// the whole file.
void finishCueChecks(Inspection& inspection);

#endif  // VANTREL_INSPECT_CUE_CHECKS_H_
