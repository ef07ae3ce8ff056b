#include "app/join.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/join_options.h"
#include "app/join_playlist.h"
#include "app/options.h"
#include "app/packet_loop.h"
#include "io/failure.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "io/output_writer.h"
#include "io/packet_reader.h"
#include "io/progress.h"
#include "report/join_picture.h"
#include "report/join_report.h"
#include "report/playlist_report.h"
#include "state/run_settings.h"
#include "state/stream_state.h"
#include "tables/splice_info.h"
#include "timing/adts.h"
#include "join/join_plan.h"
#include "join/segment_facts.h"

namespace {

constexpr const char* kReadTwice = "each input is read twice";

// What every reading needs, made once and used again for each segment, so
// that memory stays flat however many segments there are.
struct Scratch {
  StreamState state;
  SegmentFactsCollector collector;
  RunSettings settings;
  PacketReader reader;
  OutputWriter writer;  // its thread and blocks serve every segment
  int64_t insertedBytes = 0;  // packets put in to mark discontinuities
  // --map-pid, per segment: empty, or one list for each.
  std::vector<std::vector<PidRenumbering>> renumberings;
};

// How a piece is framed, from its first reading. A piece cut inside a packet
// ends with the start of that packet (a tail of 1 to 187 bytes) and the
// pieces after it hold its rest: the parts are put back together as the
// packet of the piece that ends it. A piece shorter than a packet may lie
// wholly inside one: its bytes, with the tail before them, are the tail it
// hands on.
struct PieceShape {
  // A sync byte and fewer than 187 bytes after it at its end; they may
  // begin in earlier pieces (tailBytes is then more than the piece holds).
  int64_t tailBytes = 0;
  int16_t carriedIn = 0;   // bytes of the earlier pieces' tail that start it
  bool passedOver = false;  // it holds bytes that are no packet
  int64_t leftOut = 0;      // bytes left out of a join with a warning
  // Of the tail, bytes carried in that were no packet of their own: a sync
  // byte inside the earlier piece's tail starts this one's.
  int64_t tailFromCarried = 0;
};

// The start of a packet cut by the end of a piece: at most 187 bytes.
struct CarriedTail {
  uint8_t bytes[kPacketSize];
  size_t length = 0;
};

// Reads `length` bytes at `offset` of an open input.
bool readAt(const InputFile& input, int64_t offset, uint8_t* into, size_t length) {
  return ::pread(input.fd, into, length, offset) == static_cast<ssize_t>(length);
}

// Replaces `carry` (the bytes carried into a piece of `pieceBytes` bytes)
// with the tail of `tailBytes` that ends the two together, 0 for none.
// Returns false when the piece cannot be read.
bool takeTail(const InputFile& input, int64_t pieceBytes, int64_t tailBytes,
              CarriedTail& carry) {
  CarriedTail tail;
  tail.length = static_cast<size_t>(tailBytes);
  const int64_t carried = static_cast<int64_t>(carry.length);
  const int64_t start = carried + pieceBytes - tailBytes;  // after the carried bytes
  const size_t fromCarry = start < carried ? static_cast<size_t>(carried - start) : 0;
  if (fromCarry > 0) std::memcpy(tail.bytes, carry.bytes + start, fromCarry);
  const size_t fromPiece = tail.length - fromCarry;
  if (fromPiece > 0 &&
      !readAt(input, std::max<int64_t>(start - carried, 0), tail.bytes + fromCarry, fromPiece)) {
    return false;
  }
  carry = tail;
  return true;
}

// Refuses a renumbering onto a PID the segment already carries (two streams
// would be one), and tells what it could not do.
int checkRenumbering(const std::string& path, std::span<const PidRenumbering> renumbering,
                     const RenumberingCounts& counts) {
  if (renumbering.empty()) return 0;
  if (counts.clash != 0) {
    return reportFailure("--map-pid: '" + path + "' already has a PID " +
                         std::to_string(counts.clash) + " of its own");
  }
  for (size_t i = 0; i < renumbering.size() && i < 64; ++i) {
    if ((counts.entriesMet >> i & 1) != 0) continue;
    reportWarning("--map-pid: '" + path + "' has no packet of PID " +
                  std::to_string(renumbering[i].from));
  }
  if (counts.sectionsLeft > 0) {
    reportWarning(std::to_string(counts.sectionsLeft) + " PAT or PMT sections of '" + path +
                  "' run on past their packet or fail their CRC_32: the PIDs they name are not "
                  "renumbered");
  }
  return 0;
}

// The first reading: what the join must know of the segment. `carry` holds
// the previous piece's cut packet, if any, and takes this one's.
int readSegmentFacts(const std::string& path, size_t blockSize,
                     std::span<const PidRenumbering> renumbering, Scratch& scratch,
                     SegmentFacts& facts, FileIdentity& identity, PieceShape& shape,
                     CarriedTail& carry, Progress& progress) {
  InputFile input;
  if (const int status = openRegularInputFile(path, kReadTwice, input); status != 0) {
    return status;
  }
  identity = identityOf(input);
  SegmentFactsCollector& collector = scratch.collector;
  StreamState& state = scratch.state;
  // The program tables read so far hold on: a piece cut before its PMT is
  // still typed by the PMT before it. Its own PAT replaces them, whatever
  // its version (a segment made apart starts at version 0 too).
  ProgramTables tables = std::move(state.tables);
  clearStreamState(state);
  state.tables = std::move(tables);
  state.tables.hasPat = false;
  initSegmentFactsCollector(collector, path, state);
  state.observer = &collector.observer;
  RunSettings settings;
  PacketReader& reader = scratch.reader;
  initPacketReader(reader, input.fd, blockSize);
  reader.syncRunToAcquire = true;
  reader.judgeLastBeforeLoss = true;
  if (carry.length > 0) prependToInput(reader, carry.bytes, carry.length);
  LoopFiles files{&reader, path, nullptr, "", &progress};
  files.eachPacket = [](void* context, uint8_t* packet) {
    Scratch& scratch = *static_cast<Scratch*>(context);
    readSegmentCues(scratch.collector.facts, scratch.state.tables, packet);
  };
  files.eachPacketContext = &scratch;
  RenumberingCounts renumbered;
  files.renumbering = renumbering;
  files.renumberingCounts = &renumbered;
  if (const int status = runPacketLoop(state, settings, files); status != 0) return status;
  if (const int status = checkInputUnchanged(input, reader.bytesRead); status != 0) {
    return status;
  }
  if (const int status = checkRenumbering(path, renumbering, renumbered); status != 0) {
    return status;
  }
  finishAllAudioCounters(state, settings);
  finishSegmentFacts(collector, state);
  facts = std::move(collector.facts);
  // The carried bytes began this piece's first packet, or the tail that
  // ends it (a piece that completes no packet), or were passed over.
  const int64_t carried = static_cast<int64_t>(carry.length);
  shape.tailBytes = static_cast<int64_t>(reader.shortTailLength);
  const bool joinedCarry =
      carried > 0 && ((reader.firstPacketStart < 0 && reader.firstPacketStart != INT64_MIN) ||
                      (reader.firstPacketStart == INT64_MIN &&
                       shape.tailBytes == carried + reader.bytesRead));
  shape.carriedIn = joinedCarry ? static_cast<int16_t>(carried) : 0;
  // Carried bytes not taken into a packet are told with the earlier piece:
  // those passed over here; those that begin this piece's tail are not.
  const int64_t tailStart = carried + reader.bytesRead - shape.tailBytes;
  shape.tailFromCarried =
      !joinedCarry && shape.tailBytes > 0 ? std::max<int64_t>(carried - tailStart, 0) : 0;
  int64_t passedOver = reader.bytesPassedOver;
  if (!joinedCarry) passedOver -= carried - shape.tailFromCarried;
  shape.passedOver = passedOver > 0;
  shape.leftOut = std::max<int64_t>(passedOver, 0);
  // A tail that starts with a sync byte may be a packet that later pieces
  // complete: its bytes, from the carried ones and this piece's end.
  if (!takeTail(input, reader.bytesRead, shape.tailBytes, carry)) {
    return reportFileFailure("read input file", path, errno != 0 ? errno : EIO);
  }
  progress.earlierBytes += reader.bytesRead;
  if (passedOver > 0) {
    reportWarning(std::to_string(passedOver) + " bytes of '" + path +
                  "' are no packet (the first at byte " +
                  std::to_string(std::max<int64_t>(reader.firstPassedOver, 0)) +
                  "): left out of the join");
  }
  if (reader.damagedPacketBytes > 0) {
    reportWarning(std::to_string(reader.damagedPacketBytes) + " bytes of '" + path +
                  "' are packets whose sync byte is damaged: they go out as they are");
  }
  // A piece of a single packet has no second one to lie beside.
  if (!reader.sawAdjacentPackets && reader.bytesRead >= 2 * static_cast<int64_t>(kPacketSize)) {
    reportWarning("'" + path +
                  "' does not look like a transport stream: no two packets lie 188 bytes apart");
  }
  return 0;
}

// The later inputs that have the content of an earlier one.
struct Repeats {
  size_t first = 0;  // the first of them
  size_t count = 0;
};

void warnAboutRepeats(const std::vector<const char*>& inputs,
                      const std::vector<FileIdentity>& identities,
                      const std::map<size_t, Repeats>& repeatsOf) {
  for (const auto& [original, repeats] : repeatsOf) {
    const std::string earlier =
        std::string("'") + inputs[original] + "' (input " + std::to_string(original + 1) + ")";
    if (repeats.count > 1) {
      reportWarning(earlier + " comes again as " + std::to_string(repeats.count) +
                    " later inputs, the first '" + inputs[repeats.first] + "' (input " +
                    std::to_string(repeats.first + 1) + "): given twice?");
      continue;
    }
    const bool sameFile = identities[original].device == identities[repeats.first].device &&
                          identities[original].inode == identities[repeats.first].inode;
    reportWarning(std::string("'") + inputs[repeats.first] +
                  (sameFile ? "' is the same file as " : "' has the same content as ") +
                  earlier + ": given twice?");
  }
}

// The cut packet that starts piece i: the last `length` bytes of the pieces
// before it (of several, when they are shorter than a packet).
int readCarriedIn(const std::vector<const char*>& inputs,
                  const std::vector<FileIdentity>& identities, size_t i, size_t length,
                  CarriedTail& carry) {
  carry.length = length;
  size_t needed = length;
  for (size_t piece = i; needed > 0 && piece-- > 0;) {
    const size_t taken = static_cast<size_t>(std::min<int64_t>(
        static_cast<int64_t>(needed), identities[piece].size));
    if (taken == 0) continue;
    InputFile input;
    if (const int status =
            openRegularInputFile(inputs[piece], kReadTwice, input, &identities[piece]);
        status != 0) {
      return status;
    }
    if (!readAt(input, identities[piece].size - static_cast<int64_t>(taken),
                carry.bytes + needed - taken, taken)) {
      return reportFileFailure("read input file", inputs[piece], errno != 0 ? errno : EIO);
    }
    needed -= taken;
  }
  return 0;
}

// The first segment goes out as it is, byte for byte, up to the end of its
// last whole packet.
int copySegment(const std::string& path, const FileIdentity& identity, int64_t tailBytes,
                OutputFile& output, Progress& progress) {
  InputFile input;
  if (const int status = openRegularInputFile(path, kReadTwice, input, &identity); status != 0) {
    return status;
  }
  return copyInput(input, tailBytes, output, progress);
}

// The SCTE-35 cues of a segment that moves: each splice_info_section's
// pts_adjustment takes the segment's offset, so that its splice time stays
// on the pictures it points at.
struct CueShift {
  const ProgramTables* tables = nullptr;
  const RunSettings* settings = nullptr;  // each cue PID's offset
  int64_t left = 0;       // sections left as they are: encrypted, or damaged
  int64_t cut = 0;        // sections that run on past their first packet
  uint16_t pid = 0;       // of the last of those
};

void shiftCues(void* context, uint8_t* packet) {
  CueShift& shift = *static_cast<CueShift*>(context);
  constexpr size_t kMostSections = 16;
  SectionPlace places[kMostSections];
  bool cut = false;
  const size_t count = spliceSectionsIn(packet, places, kMostSections, cut);
  if (count == 0 && !cut) return;
  const uint16_t pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
  if (!isCuePid(*shift.tables, pid)) return;
  const int64_t* ticks = shift.settings->ptsOffsets.find(pid);
  if (ticks == nullptr || *ticks == 0) return;
  for (size_t i = 0; i < count; ++i) {
    if (!shiftPtsAdjustment(packet + places[i].offset, places[i].length, *ticks)) {
      ++shift.left;
      shift.pid = pid;
    }
  }
  if (cut) {
    ++shift.cut;
    shift.pid = pid;
  }
}

void warnAboutCuesLeft(const std::string& file, const CueShift& shift) {
  if (shift.left > 0) {
    reportWarning(std::to_string(shift.left) + " SCTE-35 cues of '" + file + "' (PID " +
                  std::to_string(shift.pid) +
                  "), encrypted or failing their CRC_32, keep their pts_adjustment: they point "
                  "where they did before the join");
  }
  if (shift.cut > 0) {
    reportWarning(std::to_string(shift.cut) + " SCTE-35 cues of '" + file + "' (PID " +
                  std::to_string(shift.pid) +
                  ") run on past their first packet and keep their pts_adjustment");
  }
}

// The second reading of a later segment: every packet rewritten as a
// modification run with the planned offsets does it.
int rewriteSegment(const std::string& file, const JoinPlan& joinPlan, const SegmentPlan& plan,
                   const FileIdentity& identity, const CarriedTail& carry,
                   std::span<const PidRenumbering> renumbering, size_t blockSize,
                   Scratch& scratch, OutputFile& output, Progress& progress) {
  InputFile input;
  if (const int status = openRegularInputFile(file, kReadTwice, input, &identity); status != 0) {
    return status;
  }
  RunSettings& settings = scratch.settings;
  settings.ptsOffsets.clear();
  settings.ccOffsets.clear();
  settings.packetIndex = 0;
  settings.analysisMode = false;
  settings.pcrOffset = plan.tsOffset;
  // Only PES headers carry a PTS or DTS: giving every PID the offset moves
  // exactly the segment's PES streams. The programs of a multiplex that
  // move apart take their own, PCRs included.
  settings.pcrOffsetsByPid = plan.programs.count > 0;
  for (uint16_t pid = 0; pid <= kMaxPacketPid; ++pid) {
    settings.ptsOffsets.entry(pid) = offsetOfPid(joinPlan, plan, pid);
  }
  for (const PidOffset& counter : listOf(joinPlan.pidOffsets, plan.ccOffsets)) {
    settings.ccOffsets.entry(counter.pid) = counter.offset;
  }
  StreamState& state = scratch.state;
  // The tables hold across segments, as in the first reading: a cue PID is
  // known before the segment's own PMT.
  ProgramTables tables = std::move(state.tables);
  clearStreamState(state);
  state.tables = std::move(tables);
  state.tables.hasPat = false;
  state.observer = nullptr;
  PacketReader& reader = scratch.reader;
  initPacketReader(reader, input.fd, blockSize);
  reader.syncRunToAcquire = true;
  reader.judgeLastBeforeLoss = true;
  if (carry.length > 0) prependToInput(reader, carry.bytes, carry.length);
  OutputWriter& writer = scratch.writer;
  initOutputWriter(writer, output.fd, reader);
  LoopFiles files{&reader, file, &writer, output.path, &progress};
  files.copyShortTail = false;
  files.copyPassedOver = false;
  // The first segment starts no join.
  files.markDiscontinuity = joinPlan.markDiscontinuity && &plan != &joinPlan.segments.front();
  files.insertedBytes = &scratch.insertedBytes;
  RenumberingCounts renumbered;  // told in the first reading
  files.renumbering = renumbering;
  files.renumberingCounts = &renumbered;
  CueShift cues;
  cues.tables = &state.tables;
  cues.settings = &settings;
  if (plan.tsOffset != 0 || plan.programs.count > 0) {
    files.eachPacket = shiftCues;
    files.eachPacketContext = &cues;
  }
  if (const int status = runPacketLoop(state, settings, files); status != 0) return status;
  warnAboutCuesLeft(file, cues);
  progress.earlierBytes += reader.bytesRead;
  return checkInputUnchanged(input, reader.bytesRead);
}

int openOutput(const std::string& path, const InputsByFile& inputs, OutputFile& output) {
  if (const int status = checkNotAnInput(path, inputs); status != 0) return status;
  if (const int error = openOutputFile(path, output); error != 0) {
    return reportFileFailure("open output file", path, error);
  }
  return 0;
}

// Rewrites piece i, which begins with the end of the previous piece's cut
// packet when its shape says so.
int rewritePiece(size_t i, const std::vector<const char*>& inputs,
                 const std::vector<FileIdentity>& identities,
                 const std::vector<PieceShape>& shapes, const JoinPlan& plan, Scratch& scratch,
                 size_t blockSize, OutputFile& output, Progress& progress) {
  const std::span<const PidRenumbering> renumbering =
      i < scratch.renumberings.size() ? std::span<const PidRenumbering>(scratch.renumberings[i])
                                      : std::span<const PidRenumbering>();
  CarriedTail carry;
  if (shapes[i].carriedIn > 0) {
    const int status =
        readCarriedIn(inputs, identities, i, static_cast<size_t>(shapes[i].carriedIn), carry);
    if (status != 0) return status;
  }
  return rewriteSegment(inputs[i], plan, plan.segments[i], identities[i], carry, renumbering,
                        blockSize, scratch, output, progress);
}

// The first piece goes out byte for byte, unless bytes in it are no packet
// or its PIDs are renumbered: then, like the others, packet by packet.
bool firstAsItIs(const std::vector<PieceShape>& shapes, const Scratch& scratch) {
  return !shapes[0].passedOver && (scratch.renumberings.empty() || scratch.renumberings[0].empty());
}

int writeJoined(const JoinOptions& options, const std::vector<FileIdentity>& identities,
                const std::vector<PieceShape>& shapes, const JoinPlan& plan, Scratch& scratch,
                size_t blockSize, OutputFile& output, Progress& progress) {
  const InputsByFile inputsByFile = indexInputs(options.inputs, identities);
  if (const int status = openOutput(options.target, inputsByFile, output); status != 0) {
    return status;
  }
  moveReportOffStream(output);
  const std::vector<const char*>& inputs = options.inputs;
  scratch.state.tables = ProgramTables{};  // read again from the first segment
  const int first =
      firstAsItIs(shapes, scratch)
          ? copySegment(inputs[0], identities[0], shapes[0].tailBytes, output, progress)
          : rewritePiece(0, inputs, identities, shapes, plan, scratch, blockSize, output, progress);
  if (first != 0) return first;
  for (size_t i = 1; i < inputs.size(); ++i) {
    const int status =
        rewritePiece(i, inputs, identities, shapes, plan, scratch, blockSize, output, progress);
    if (status != 0) return status;
  }
  return 0;
}

// Refuses two later segments of the same file name: both would be written
// to one path of the directory.
int checkDistinctNames(const std::string& directory, const std::vector<const char*>& inputs) {
  std::vector<size_t> order;
  for (size_t i = 1; i < inputs.size(); ++i) order.push_back(i);
  auto nameOf = [&](size_t i) { return fileNameOf(inputs[i]); };
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return nameOf(a) < nameOf(b); });
  for (size_t k = 1; k < order.size(); ++k) {
    if (nameOf(order[k - 1]) == nameOf(order[k])) {
      return reportFailure(std::string("input files '") + inputs[order[k - 1]] + "' and '" +
                           inputs[order[k]] + "' would both be written to '" +
                           directory + "/" + nameOf(order[k]) + "'");
    }
  }
  return 0;
}

// `firstToo`: the first segment goes into the folder as well, as it is (a
// playlist's folder needs every segment).
int writeEach(const JoinOptions& options, const std::vector<FileIdentity>& identities,
              const std::vector<PieceShape>& shapes, const JoinPlan& plan, Scratch& scratch,
              size_t blockSize, bool firstToo, std::vector<OutputFile>& outputs,
              Progress& progress) {
  const std::vector<const char*>& inputs = options.inputs;
  const InputsByFile inputsByFile = indexInputs(inputs, identities);
  scratch.state.tables = ProgramTables{};  // read again from the first segment
  const size_t first = firstToo ? 0 : 1;
  for (size_t i = first; i < inputs.size(); ++i) {
    OutputFile& output = outputs[i - first];
    const std::string path = options.target + "/" + fileNameOf(inputs[i]);
    if (const int status = openOutput(path, inputsByFile, output); status != 0) {
      return status;
    }
    const bool asItIs = i == 0 && firstAsItIs(shapes, scratch);
    const int status =
        asItIs ? copySegment(inputs[0], identities[0], shapes[0].tailBytes, output, progress)
               : rewritePiece(i, inputs, identities, shapes, plan, scratch, blockSize, output,
                              progress);
    if (status != 0) return status;
    // Closed now, put in place with the others once all are written.
    if (const int error = closeOutputFile(output); error != 0) {
      return reportFileFailure("close output file", output.path, error);
    }
  }
  return 0;
}

// Digits compare by their value: "seg_2" comes before "seg_10".
bool naturallyBefore(const std::string& a, const std::string& b) {
  size_t i = 0;
  size_t j = 0;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      size_t endA = i;
      size_t endB = j;
      while (endA < a.size() && isDigit(a[endA])) ++endA;
      while (endB < b.size() && isDigit(b[endB])) ++endB;
      size_t startA = i;
      size_t startB = j;
      while (startA + 1 < endA && a[startA] == '0') ++startA;
      while (startB + 1 < endB && b[startB] == '0') ++startB;
      const std::string numberA = a.substr(startA, endA - startA);
      const std::string numberB = b.substr(startB, endB - startB);
      if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
      if (numberA != numberB) return numberA < numberB;
      i = endA;
      j = endB;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  return a.size() - i < b.size() - j;
}

// A name with each run of digits as '#': "seg_#.ts".
std::string numberedShape(const std::string& name) {
  std::string shape;
  for (size_t i = 0; i < name.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (!digit) {
      shape += name[i];
    } else if (i == 0 || name[i - 1] < '0' || name[i - 1] > '9') {
      shape += '#';
    }
  }
  return shape;
}

// Numbered segments whose numbers go down are most likely in a shell's
// alphabetical order ("seg_10.ts" before "seg_2.ts"): worth a word, though
// the order given is the order joined.
void warnAboutNameOrder(const std::vector<const char*>& inputs) {
  for (size_t i = 1; i < inputs.size(); ++i) {
    const std::string previous = fileNameOf(inputs[i - 1]);
    const std::string next = fileNameOf(inputs[i]);
    if (numberedShape(previous) == numberedShape(next) && naturallyBefore(next, previous)) {
      reportWarning(std::string("the inputs are not in natural name order: '") + inputs[i - 1] +
                    "' comes before '" + inputs[i] + "'; they are joined in the order given");
      return;
    }
  }
}

// Where the last `bytes` bytes up to the end of piece i lie: in it, or from
// an earlier piece on (pieces shorter than a packet).
std::string tailPlace(const std::vector<const char*>& inputs,
                      const std::vector<FileIdentity>& identities, size_t i, int64_t bytes,
                      size_t& piecesSpanned) {
  size_t first = i;
  for (int64_t before = identities[i].size; before < bytes && first > 0;) {
    before += identities[--first].size;
  }
  piecesSpanned = i - first + 1;
  if (first == i) {
    return "the last " + std::to_string(bytes) + " bytes of '" + inputs[i] + "'";
  }
  return "the last " + std::to_string(bytes) + " bytes of the pieces from '" + inputs[first] +
         "' to '" + inputs[i] + "'";
}

// Cut packets told in full before the rest are only counted: pieces of a
// few bytes would otherwise give a line for every packet.
constexpr size_t kCutPacketsTold = 3;

// Bytes after a piece's last whole packet would misframe every packet after
// them in a joined stream: they are left out, unless the next piece
// completes the packet they start (or hands it on to the one after).
void warnAboutTail(const std::vector<const char*>& inputs,
                   const std::vector<FileIdentity>& identities, size_t i,
                   std::vector<PieceShape>& shapes, JoinMode mode, size_t& cutPackets) {
  const int64_t tailBytes = shapes[i].tailBytes;
  if (tailBytes <= 0) return;
  const bool handedOn = i + 1 < inputs.size() && shapes[i + 1].carriedIn == tailBytes;
  // Handed on to a piece that ends it in turn: told with that piece.
  if (handedOn && shapes[i + 1].tailBytes == tailBytes + identities[i + 1].size) return;
  size_t spanned = 0;
  const std::string place = tailPlace(inputs, identities, i, tailBytes, spanned);
  if (handedOn) {
    if (++cutPackets > kCutPacketsTold) return;
    const char* const kCounts[] = {"two", "three", "four", "five", "six", "seven", "eight", "nine"};
    const std::string parts =
        spanned + 1 <= 9 ? kCounts[spanned - 1] : std::to_string(spanned + 1) + " pieces";
    reportWarning(place + " and the first " + std::to_string(kPacketSize - tailBytes) +
                  " of '" + inputs[i + 1] + "' are one packet cut in " + parts + ": " +
                  (mode == JoinMode::kCheck ? "a join puts it back together"
                                            : "put back together"));
    return;
  }
  // The next piece may find a packet start inside them: those bytes go on
  // with its tail.
  const int64_t goOn = i + 1 < inputs.size() ? shapes[i + 1].tailFromCarried : 0;
  const std::string some = goOn > 0 ? "the first " + std::to_string(tailBytes - goOn) + " " : "";
  reportWarning(place + " are no whole packet: " + some +
                (mode == JoinMode::kCheck ? "a join leaves them out" : "left out of the join"));
  shapes[i].leftOut += tailBytes - goOn;
}

// The joined stream holds every byte of the inputs but those left out with
// a warning (and the packets put in to mark discontinuities): checked on the
// file written, so that no byte is lost unsaid.
int checkJoinedLength(const OutputFile& output, const std::vector<FileIdentity>& identities,
                      const std::vector<PieceShape>& shapes, int64_t insertedBytes) {
  struct stat written;
  if (output.isStandardOutput || ::fstat(output.fd, &written) != 0 ||
      !S_ISREG(written.st_mode)) {
    return 0;
  }
  int64_t held = 0;
  int64_t leftOut = 0;
  for (size_t i = 0; i < identities.size(); ++i) {
    held += identities[i].size;
    leftOut += shapes[i].leftOut;
  }
  if (written.st_size == held - leftOut + insertedBytes) return 0;
  return reportFailure("output file '" + output.path + "' would hold " +
                       std::to_string(written.st_size) + " bytes where the inputs hold " +
                       std::to_string(held) + " less " + std::to_string(leftOut) +
                       " left out with a warning: not written");
}

// The cut packets put back together beyond those told one by one.
void warnAboutMoreCutPackets(size_t cutPackets, JoinMode mode) {
  if (cutPackets <= kCutPacketsTold) return;
  reportWarning(std::to_string(cutPackets - kCutPacketsTold) +
                " more packets cut between pieces " +
                (mode == JoinMode::kCheck ? "a join puts back together" : "put back together"));
}

// A PCR that steps more than 100 ms at a join is beyond what decoders take
// without a discontinuity.
void warnAboutPcrSteps(const std::vector<const char*>& inputs, const JoinPlan& plan) {
  constexpr int64_t kLargestPcrStep = 9000;  // 100 ms
  for (size_t i = 0; i < plan.joins.size(); ++i) {
    const JoinStep& join = plan.joins[i];
    // At a continuous join, or by no more than inside the pieces (an
    // audio-only stream's PCRs 320 ms apart), the step is how the stream
    // was made, not what the join did.
    if (!join.hasPcrStep || join.pcrStep <= kLargestPcrStep || join.continuous ||
        join.pcrStep <= plan.longestPcrStep + kRoundingTicks) {
      continue;
    }
    char milliseconds[32];
    std::snprintf(milliseconds, sizeof milliseconds, "%.3f",
                  static_cast<double>(join.pcrStep) / 90.0);
    reportWarning("the PCR steps " + std::string(milliseconds) + " ms at join " +
                  std::to_string(i + 1) + " ('" + inputs[i] + "' -> '" + inputs[i + 1] + "')");
  }
}

// A PES packet shorter than its PES_packet_length at the end of a piece,
// whose rest the next piece to carry its PID does not begin with, lost
// packets. The PIDs whose next piece is still to come wait in `pending`
// (by PID: the piece's index and the bytes missing).
struct CutPes {
  size_t piece = 0;
  int64_t bytesLeft = 0;
};

void warnAboutCutPes(const std::vector<const char*>& inputs, const CutPes& cut, uint16_t pid) {
  reportWarning("the last PES packet of PID " + std::to_string(pid) + " in '" +
                inputs[cut.piece] + "' is cut short, " + std::to_string(cut.bytesLeft) +
                " bytes before its end: packets lost?");
}

// Piece i has been read (its facts in `piece`): the cuts it goes on from
// are settled, and its own wait for a later piece.
void followCutPes(const std::vector<const char*>& inputs, size_t i, const SegmentFacts& piece,
                  std::map<uint16_t, CutPes>& pending) {
  for (auto it = pending.begin(); it != pending.end();) {
    const CounterFacts* after = findCounterFacts(piece, it->first);
    if (after == nullptr) {
      ++it;
      continue;
    }
    if (!after->firstInsideUnit) warnAboutCutPes(inputs, it->second, it->first);
    it = pending.erase(it);
  }
  for (const PesPidFacts& pid : piece.pes) {
    if (pid.pesBytesLeft > 0) pending[pid.pid] = CutPes{i, pid.pesBytesLeft};
  }
}

// A digest of what a piece's facts say of it: pieces with the same one are
// compared byte for byte.
uint64_t digestOf(const SegmentFacts& facts, const FileIdentity& identity) {
  uint64_t digest = 1469598103934665603ull;  // FNV-1a over the figures
  auto mix = [&](int64_t value) {
    for (int i = 0; i < 8; ++i) {
      digest ^= static_cast<uint64_t>(value) >> (8 * i) & 0xFF;
      digest *= 1099511628211ull;
    }
  };
  mix(identity.size);
  mix(facts.pcr.lowest);
  mix(facts.pcr.highest);
  for (const PesPidFacts& pid : facts.pes) {
    mix(pid.pid);
    mix(pid.presentation.lowest);
    mix(pid.presentation.highest);
  }
  for (const CounterFacts& counter : facts.counters) mix(counter.pid << 8 | counter.last);
  return digest;
}

// Whether two inputs hold the same bytes.
bool sameContent(const char* a, const FileIdentity& identityA, const char* b,
                 const FileIdentity& identityB) {
  if (identityA.size != identityB.size) return false;
  if (identityA.device == identityB.device && identityA.inode == identityB.inode) return true;
  InputFile first;
  InputFile second;
  if (openRegularInputFile(a, kReadTwice, first, &identityA) != 0 ||
      openRegularInputFile(b, kReadTwice, second, &identityB) != 0) {
    return false;
  }
  // Blocks of their own, unzeroed: thousands of pieces may be compared.
  constexpr size_t kCompareBlock = 64 * 1024;
  const auto blockA = std::make_unique_for_overwrite<uint8_t[]>(kCompareBlock);
  const auto blockB = std::make_unique_for_overwrite<uint8_t[]>(kCompareBlock);
  for (int64_t at = 0; at < identityA.size; at += static_cast<int64_t>(kCompareBlock)) {
    const size_t length =
        static_cast<size_t>(std::min<int64_t>(identityA.size - at, kCompareBlock));
    if (!readAt(first, at, blockA.get(), length) || !readAt(second, at, blockB.get(), length) ||
        std::memcmp(blockA.get(), blockB.get(), length) != 0) {
      return false;
    }
  }
  return true;
}

// Sparse streams set no offset: one that goes back at a join keeps its
// timestamps, and says so.
void warnAboutSparseSteps(const std::vector<const char*>& inputs, const JoinPlan& plan) {
  for (size_t i = 0; i < plan.joins.size(); ++i) {
    for (const SparseStepBack& step : listOf(plan.sparseSteps, plan.joins[i].sparseBack)) {
      char milliseconds[32];
      std::snprintf(milliseconds, sizeof milliseconds, "%.3f",
                    static_cast<double>(step.ticks) / 90.0);
      reportWarning("PID " + std::to_string(step.pid) + " (" + step.streamName + ") goes back " +
                    milliseconds + " ms at join " + std::to_string(i + 1) + " ('" + inputs[i] +
                    "' -> '" + inputs[i + 1] +
                    "'): only audio and video set the offset, and it keeps its timestamps");
    }
  }
}

// Where a segment's streams start and end, on its own line as read.
bool segmentSpan(const JoinPlan& plan, size_t i, int64_t& start, int64_t& end) {
  const auto ends = listOf(plan.streamEnds, plan.segments[i].ends);
  if (ends.empty()) return false;
  start = ends.front().start;
  end = ends.front().end;
  for (const SegmentStreamEnd& stream : ends) {
    if (nearestClockDifference(stream.start - start) < 0) start = stream.start;
    if (nearestClockDifference(stream.end - end) > 0) end = stream.end;
  }
  return true;
}

// A cue points at pictures of its own stream: the run of segments that go on
// one from the other around its own. One whose splice time, moved with its
// segment, lies outside that run points into another stream's pictures (an
// ad joined before or after it) or at nothing.
void warnAboutCues(const std::vector<const char*>& inputs, const JoinPlan& plan) {
  const size_t count = plan.segments.size();
  for (size_t i = 0; i < count; ++i) {
    const auto cues = cuesOf(plan, i);
    if (cues.empty()) continue;
    // The run of its stream, on the joined line.
    size_t first = i;
    size_t last = i;
    const uint32_t stream = plan.segments[i].stream;
    while (first > 0 && plan.segments[first - 1].stream == stream) --first;
    while (last + 1 < count && plan.segments[last + 1].stream == stream) ++last;
    bool spanned = false;
    int64_t runStart = 0;
    int64_t runEnd = 0;
    for (size_t k = first; k <= last; ++k) {
      int64_t start = 0;
      int64_t end = 0;
      if (!segmentSpan(plan, k, start, end)) continue;
      start += plan.segments[k].tsOffset;
      end += plan.segments[k].tsOffset;
      if (!spanned || nearestClockDifference(start - runStart) < 0) runStart = start;
      if (!spanned || nearestClockDifference(end - runEnd) > 0) runEnd = end;
      spanned = true;
    }
    if (!spanned) continue;
    const SegmentCue* told = nullptr;  // a cue sent again is told once
    for (const PlannedCue& planned : cues) {
      const SegmentCue& cue = planned.cue;
      if (!cue.hasSpliceTime || cue.encrypted) continue;
      if (told != nullptr && told->pid == cue.pid && told->eventId == cue.eventId &&
          told->commandType == cue.commandType && told->spliceTime == cue.spliceTime) {
        continue;
      }
      const int64_t at = cue.spliceTime + offsetOfPid(plan, plan.segments[i], cue.pid);
      const bool before = nearestClockDifference(at - runStart) < -kSeamlessTicks;
      const bool after = nearestClockDifference(at - runEnd) > kSeamlessTicks;
      if (!before && !after) continue;
      told = &cue;
      const size_t beside = before ? first : last;
      const bool another = before ? beside > 0 : beside + 1 < count;
      const std::string where =
          !another ? (before ? "before the joined stream starts" : "after the joined stream ends")
                   : std::string(before ? "before '" : "after '") + inputs[beside] +
                         "', into '" + inputs[before ? beside - 1 : beside + 1] + "'";
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.3f",
                    static_cast<double>(nearestClockDifference(before ? runStart - at
                                                                      : at - runEnd)) /
                        90000.0);
      reportWarning("the SCTE-35 cue of '" + std::string(inputs[i]) + "' (PID " +
                    std::to_string(cue.pid) + ", " + spliceCommandName(cue.commandType) +
                    (cue.eventId != 0 ? " event " + std::to_string(cue.eventId) : "") +
                    ") points " + seconds + " s " + where);
    }
  }
}

// The input's total size for progress: every input is read once for its
// facts, and once more when written (but the first one by -e, which leaves
// it as it is).
// The picture, put in place with the other outputs, all or none.
int writePicture(const JoinOptions& options, const std::vector<FileIdentity>& identities,
                 const JoinPicture& picture, const JoinPlan& plan, bool written,
                 const PlaylistRun* playlist, std::vector<OutputFile>& outputs) {
  OutputFile& output = outputs.emplace_back();
  const InputsByFile inputsByFile = indexInputs(options.inputs, identities);
  if (const int status = openOutput(options.svgPath, inputsByFile, output); status != 0) {
    return status;
  }
  moveReportOffStream(output);
  struct Writing {
    int fd;
    int error;
  } writing{output.fd, 0};
  auto write = [](void* context, const std::string& piece) {
    Writing& to = *static_cast<Writing*>(context);
    to.error = writeAllBytes(to.fd, reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
    return to.error == 0;
  };
  std::vector<SegmentMark> marks;
  if (playlist != nullptr) {
    for (const PlaylistFinding& finding : playlist->check.findings) {
      if (finding.segment < 0) continue;
      marks.push_back({static_cast<size_t>(finding.segment), finding.mustFix,
                       std::string(finding.mustFix ? "must fix" : "should fix") + ": line " +
                           std::to_string(finding.line) + ": " + finding.text});
    }
  }
  drawJoinPicture(picture, options.inputs, plan, written, write, &writing, marks);
  int error = writing.error;
  if (error == 0) error = closeOutputFile(output);
  if (error != 0) return reportFileFailure("write output file", options.svgPath, error);
  return 0;
}

// Every output the run will write, checked before any input is read: the
// -e directory and its names, and no two outputs the same file (the joined
// stream, a rewritten segment, the picture), whatever names lead to it.
int checkOutputs(const JoinOptions& options, const PlaylistRun* playlist) {
  std::vector<NamedOutput> paths;
  if (options.mode == JoinMode::kJoin) paths.push_back({"output file", options.target});
  if (options.mode == JoinMode::kEach) {
    struct stat directory;
    if (::stat(options.target.c_str(), &directory) != 0 || !S_ISDIR(directory.st_mode)) {
      return reportFailure("output directory '" + options.target + "' is not a directory");
    }
    if (const int status = checkDistinctNames(options.target, options.inputs); status != 0) {
      return status;
    }
    for (size_t i = playlist != nullptr ? 0 : 1; i < options.inputs.size(); ++i) {
      paths.push_back({"output file", options.target + "/" + fileNameOf(options.inputs[i])});
    }
    if (playlist != nullptr) {
      paths.push_back({"playlist", options.target + "/" + fileNameOf(playlist->media->path)});
    }
  }
  if (!options.svgPath.empty()) paths.push_back({"picture", options.svgPath});
  return checkOutputsApart(paths);
}

int64_t bytesToRead(const JoinOptions& options) {
  int64_t totalBytes = 0;
  int64_t firstBytes = 0;
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    struct stat status;
    if (::stat(options.inputs[i], &status) != 0) continue;
    if (i == 0) firstBytes = status.st_size;
    totalBytes += status.st_size;
  }
  const int64_t secondReading = options.mode == JoinMode::kCheck  ? 0
                                : options.mode == JoinMode::kEach ? totalBytes - firstBytes
                                                                  : totalBytes;
  return totalBytes + secondReading;
}

// Writes the rewritten playlist into the -e folder, put in place with the
// segments.
int writePlaylist(const JoinOptions& options, const std::vector<FileIdentity>& identities,
                  const JoinPlan& plan, const PlaylistRun& playlist, OutputFile& output) {
  const InputsByFile inputsByFile = indexInputs(options.inputs, identities);
  const std::string path = options.target + "/" + fileNameOf(playlist.media->path);
  if (const int status = openOutput(path, inputsByFile, output); status != 0) return status;
  std::vector<std::string> names;
  for (const char* input : options.inputs) names.push_back(fileNameOf(input));
  const std::string text = rewrittenPlaylist(*playlist.media, plan, playlist.check, names);
  int error = writeAllBytes(output.fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (error == 0) error = closeOutputFile(output);
  if (error != 0) return reportFileFailure("write output file", path, error);
  return 0;
}

}  // namespace

int runJoin(int argc, const char* const* argv, size_t blockSize) {
  openClosedStandardDescriptors();
  reportFailedWritesInsteadOfDying();
  const char* programName = argc > 0 ? argv[0] : "vantrel-join";
  if (argc <= 1) return stopBeforeRun(ParseOutcome::kEmpty, printJoinUsage, programName);
  JoinOptions options;
  const ParseOutcome outcome = parseJoinOptions(argc, argv, options);
  if (outcome != ParseOutcome::kRun) return stopBeforeRun(outcome, printJoinUsage, programName);
  // A playlist is known by its name among many inputs; by its first line
  // only when it is the one input (thousands of segments are not opened
  // once more for it).
  for (const char* input : options.inputs) {
    if (options.inputs.size() == 1 ? isPlaylistInput(input) : hasPlaylistName(input)) {
      return joinPlaylist(options, blockSize);
    }
  }
  return joinSegments(options, blockSize, nullptr);
}

int joinSegments(const JoinOptions& options, size_t blockSize, PlaylistRun* playlist) {
  if (const int status = checkOutputs(options, playlist); status != 0) return status;

  Progress progress;
  initProgress(progress, bytesToRead(options));
  // Each segment is planned as soon as it is read: only its facts and its
  // predecessor's are held, however many segments there are.
  const size_t count = options.inputs.size();
  std::vector<FileIdentity> identities(count);
  JoinPlan plan;
  plan.keepGaps = options.keepGaps;
  plan.names = options.inputs;
  plan.markDiscontinuity = options.discontinuity;
  // Room for the usual few PIDs a segment: large and never touched, a
  // reservation costs address space, not memory, and spares the copies of
  // growing.
  plan.segments.reserve(count);
  plan.joins.reserve(count - 1);
  plan.sharedPids.reserve(count * 4);
  plan.pidOffsets.reserve(count * 8);
  plan.pidLists.reserve(count * 4);
  warnAboutNameOrder(options.inputs);
  Scratch scratch;
  JoinPicture picture;
  SegmentFacts previous;
  SegmentFacts current;
  std::vector<PieceShape> shapes(count);
  CarriedTail carry;
  size_t cutPackets = 0;  // put back together from the pieces
  std::map<uint16_t, CutPes> pendingCuts;
  // By digest, the first piece that had it: a piece given twice (or a copy
  // of one) is most likely a mistake in the list. Told once per piece that
  // comes again, however often it does (one-packet pieces of a stream of
  // identical packets would each be told).
  std::unordered_map<uint64_t, size_t> pieceByDigest;
  std::map<size_t, Repeats> repeatsOf;
  if (!options.renumberings.empty()) {
    scratch.renumberings.resize(count);
    for (const SegmentRenumbering& renumbering : options.renumberings) {
      scratch.renumberings[renumbering.segment].push_back(renumbering.pids);
    }
  }
  for (size_t i = 0; i < count; ++i) {
    const std::span<const PidRenumbering> renumbering =
        scratch.renumberings.empty() ? std::span<const PidRenumbering>()
                                     : std::span<const PidRenumbering>(scratch.renumberings[i]);
    const int status = readSegmentFacts(options.inputs[i], blockSize, renumbering, scratch,
                                        current, identities[i], shapes[i], carry, progress);
    if (status != 0) return status;
    // A piece's tail is told once the next one says whether it completes it.
    if (i > 0) {
      warnAboutTail(options.inputs, identities, i - 1, shapes, options.mode, cutPackets);
    }
    followCutPes(options.inputs, i, current, pendingCuts);
    const auto [same, isNew] = pieceByDigest.emplace(digestOf(current, identities[i]), i);
    if (!isNew && sameContent(options.inputs[same->second], identities[same->second],
                              options.inputs[i], identities[i])) {
      Repeats& repeats = repeatsOf[same->second];
      if (repeats.count++ == 0) repeats.first = i;
    }
    const std::string refusal = planNextSegment(i == 0 ? nullptr : &previous, current, plan);
    if (!refusal.empty()) return reportFailure(refusal);
    if (playlist != nullptr) playlist->measures.push_back(measureSegment(current));
    if (!options.svgPath.empty()) addSegmentSpans(picture, current, plan);
    std::swap(previous, current);
  }
  warnAboutRepeats(options.inputs, identities, repeatsOf);
  warnAboutTail(options.inputs, identities, count - 1, shapes, options.mode, cutPackets);
  warnAboutMoreCutPackets(cutPackets, options.mode);
  for (const auto& [pid, cut] : pendingCuts) warnAboutCutPes(options.inputs, cut, pid);
  warnAboutPcrSteps(options.inputs, plan);
  warnAboutSparseSteps(options.inputs, plan);
  warnAboutCues(options.inputs, plan);

  if (playlist != nullptr) {
    checkPlaylist(*playlist->media, playlist->measures, plan, options.extinfTolerance,
                  playlist->check);
  }
  // One output for -o, one per later segment for -e (and, for a playlist,
  // the first segment and the playlist too); all or none.
  std::vector<OutputFile> outputs(options.mode == JoinMode::kJoin ? 1
                                  : options.mode == JoinMode::kEach
                                      ? (playlist != nullptr ? count + 1 : count - 1)
                                      : 0);
  const struct DiscardUncommitted {
    std::vector<OutputFile>& outputs;
    ~DiscardUncommitted() {
      for (OutputFile& output : outputs) discardOutputFile(output);
    }
  } discardUncommitted{outputs};
  if (options.mode == JoinMode::kJoin) {
    OutputFile& joined = outputs.front();
    const int status = writeJoined(options, identities, shapes, plan, scratch, blockSize,
                                   joined, progress);
    if (status != 0) return status;
    if (const int lost = checkJoinedLength(joined, identities, shapes, scratch.insertedBytes);
        lost != 0) return lost;
    if (const int error = closeOutputFile(joined); error != 0) {
      return reportFileFailure("close output file", joined.path, error);
    }
  } else if (options.mode == JoinMode::kEach) {
    const int status = writeEach(options, identities, shapes, plan, scratch, blockSize,
                                 playlist != nullptr, outputs, progress);
    if (status != 0) return status;
    if (playlist != nullptr) {
      const int written = writePlaylist(options, identities, plan, *playlist, outputs.back());
      if (written != 0) return written;
    }
  }

  eraseProgress();
  const bool written = options.mode == JoinMode::kJoin || options.mode == JoinMode::kEach;
  if (!options.svgPath.empty()) {
    const int status =
        writePicture(options, identities, picture, plan, written, playlist, outputs);
    if (status != 0) return status;
  }
  // The variants of a multivariant playlist are reported together by the
  // caller.
  const bool quiet = playlist != nullptr && !playlist->printReport;
  if (quiet) {
  } else if (options.json) {
    printJoinJsonReport(options.inputs, plan, written,
                        playlist != nullptr ? ",\"playlist\":" +
                                                  playlistJson(*playlist->media, playlist->check)
                                            : "");
  } else {
    printJoinTextReport(options.inputs, plan, written);
    if (playlist != nullptr) printPlaylistTextReport(*playlist->media, playlist->check);
  }
  if (const int status = checkReportWritten(); status != 0) return status;
  size_t failed = 0;
  if (const int error = commitOutputFiles(outputs.data(), outputs.size(), failed); error != 0) {
    return reportFileFailure("put in place output file", outputs[failed].path, error);
  }
  // A playlist's discontinuities are its own to tag: only what it claims
  // wrongly fails its check.
  if (playlist != nullptr) {
    return options.mode == JoinMode::kCheck && playlist->check.mustFix > 0 ? 2 : 0;
  }
  if (options.mode == JoinMode::kCheck && !plan.continuous) return 2;
  return 0;
}
