#include "timing/stream_names.h"

const char* const kAudioStreamName = "audio";

const char* classifyStreamId(uint8_t streamId) {
  // Exact values first (several are program-map stream_type names, looked up
  // by the stream_id byte all the same), then the audio and video ranges.
  switch (streamId) {
    case 0x00: return "reserved";
    case 0x01: return "ISO/IEC 11172-2 (MPEG-1 Video)";
    case 0x02: return "ISO/IEC 13818-2 (MPEG-2 Video)";
    case 0x03: return "ISO/IEC 11172-3 (MPEG-1 Audio)";
    case 0x04: return "ISO/IEC 13818-3 (MPEG-2 Audio)";
    case 0x05: return "ISO/IEC 13818-1 (private section)";
    case 0x06: return "ISO/IEC 13818-1 PES";
    case 0x07: return "ISO/IEC 13522 MHEG";
    case 0x08: return "ITU-T H.222.0 annex A DSM-CC";
    case 0x09: return "ITU-T H.222.1";
    case 0x0A: return "ISO/IEC 13818-6 DSM-CC type A";
    case 0x0B: return "ISO/IEC 13818-6 DSM-CC type B";
    case 0x0C: return "ISO/IEC 13818-6 DSM-CC type C";
    case 0x0D: return "ISO/IEC 13818-6 DSM-CC type D";
    case 0x0E: return "ISO/IEC 13818-1 (auxiliary)";
    case 0x0F: return "ISO/IEC 13818-7 (AAC Audio)";
    case 0x10: return "ISO/IEC 14496-2 (MPEG-4 Video)";
    case 0x11: return "ISO/IEC 14496-3 (AAC LATM Audio)";
    case 0x1B: return "ITU-T H.264 (h264 Video)";
    case 0x81: return "AC3 Audio";
    case 0x8A: return "DTS Audio";
    case 0xBD: return "non-MPEG Audio, subpictures";
    case 0xBE: return "padding stream";
    case 0xBF: return "navigation data";
    case 0xD1: return "DIRAC Video";
    case 0xEA: return "VC-1 Video";
    default: break;
  }
  if (streamId >= 0xC0 && streamId <= 0xDF) return kAudioStreamName;
  if (streamId >= 0xE0 && streamId <= 0xEF) return "video";
  return "unknown";
}
