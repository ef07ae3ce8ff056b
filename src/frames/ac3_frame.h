// The sync information at the start of an AC-3 or E-AC-3 frame, six bytes:
//   bytes 0-1: 0x0B77 syncword
//   AC-3 (bsid 0 to 8):
//     bytes 2-3: crc1
//     byte 4:    ff ssssss   f = fscod (48, 44.1, 32 kHz; 3 reserved),
//                            s = frmsizecod (0 to 37): the frame size by table
//     byte 5:    bbbbb mmm   b = bsid, m = bsmod
//     1536 samples a frame.
//   E-AC-3 (bsid 11 to 16):
//     bytes 2-3: tt iii sss ssss ssss   t = strmtyp, i = substreamid,
//                                       s = frmsiz: the frame is (frmsiz + 1)
//                                       16-bit words
//     byte 4:    ff nn aaa l   f = fscod; n = numblkscod (1, 2, 3 or 6 blocks
//                             of 256 samples), or, when f is 3, the reduced
//                             rate (24, 22.05, 16 kHz) with 6 blocks
//     byte 5:    bbbbb ...     b = bsid
#ifndef VANTREL_FRAMES_AC3_FRAME_H_
#define VANTREL_FRAMES_AC3_FRAME_H_

#include <cstdint>

constexpr int kAc3SyncInfoSize = 6;

// The bytes that say the channels, past the sync information:
//   AC-3 byte 6 on:  aaa, then 2 bits each for cmixlev (three front
//                    channels), surmixlev (surround) and dsurmod (2/0),
//                    then lfeon
//   E-AC-3 byte 4:   ff nn aaa l   a = acmod, l = lfeon
//   E-AC-3 bit 45 on (after bsid): dialnorm (5), compre (1) [compr (8)],
//                    if acmod is 0: dialnorm2 (5), compr2e (1) [compr2 (8)];
//                    in a dependent substream then chanmape (1) [chanmap
//                    (16)]: 90 bits at most
constexpr int kAc3ParametersSize = 12;

// Loudspeaker locations as an E-AC-3 chanmap names them, bit 15 - i for
// location i: L, C, R, Ls, Rs, the Lc/Rc pair, the Lrs/Rrs pair, Cs, Ts,
// the Lsd/Rsd, Lw/Rw and Lvh/Rvh pairs, Cvh, the Lts/Rts pair, LFE2, LFE.
// Of these, the bits that stand for two channels.
constexpr uint32_t kChannelPairLocations = 0x0674;

// The channels of a set of locations: pairs count two.
int32_t channelsAt(uint32_t locations);

struct Ac3Frame {
  int32_t length = 0;      // bytes, sync information included
  int32_t samples = 0;     // per channel
  int32_t sampleRate = 0;  // Hz
  bool enhanced = false;   // E-AC-3
  // False for an E-AC-3 frame of a dependent substream or of an independent
  // one other than the first: it goes with the first one's frame, whose
  // samples alone count.
  bool addsTime = true;
  int32_t channels = 0;  // full-bandwidth channels by acmod, and the LFE
  // E-AC-3: where they play, as a chanmap says them (by acmod and lfeon
  // without one); a dependent substream's add to its independent one's.
  uint32_t locations = 0;
  bool dependent = false;  // E-AC-3 strmtyp 1
  int32_t bitRate = 0;   // bits per second
};

// Reads the six bytes at `bytes`. Returns false for anything that is not an
// AC-3 or E-AC-3 frame of known size.
// Requires: six bytes at bytes.
bool readAc3SyncInfo(const uint8_t* bytes, Ac3Frame& frame);

// The channels and bit rate of a frame readAc3SyncInfo accepted.
// Requires: kAc3ParametersSize bytes.
void readAc3Parameters(const uint8_t* bytes, Ac3Frame& frame);

#endif  // VANTREL_FRAMES_AC3_FRAME_H_
