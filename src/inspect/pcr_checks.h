// The PCRs of every PID that carries them: how often they come (TR 101 290
// 2.3a: "time interval between two consecutive PCR values more than 40 ms"
// is an error; --pcr-interval sets another limit), whether they step only as announced (0 to
// 100 ms from the last, unless discontinuity_indicator is set), and, when
// the transport rate is known, how close each lies to where the bytes since
// the last one put it (within 500 ns).
#ifndef VANTREL_INSPECT_PCR_CHECKS_H_
#define VANTREL_INSPECT_PCR_CHECKS_H_

#include <cstdint>

#include "inspect/inspection.h"

// The PID whose PCRs time the file, chosen at the first PCR of the file
// (carried by firstPcrPid): the PCR PID of the lowest-numbered program
// whose PMT has been read, or else firstPcrPid.
uint16_t chooseReferencePid(const ProgramTables& tables, uint16_t firstPcrPid);

// A PCR (27 MHz ticks) on pid, in the packet at place, once the clock has
// taken it.
void checkPcr(Inspection& inspection, PidRecord& record, uint16_t pid, int64_t pcr,
              bool discontinuity, const PacketPlace& place);

// What only the end of the file tells (at the last packet, `last`): a PID
// whose PCRs stopped longer before the end than 2.3a allows, and a PCR_PID
// a PMT names that carried no PCR at all, each count a 2.3a.
void finishPcrChecks(Inspection& inspection, const PacketPlace& last);

#endif  // VANTREL_INSPECT_PCR_CHECKS_H_
