#include "state/stream_state.h"

void clearStreamState(StreamState& state) {
  const StreamObserver* observer = state.observer;
  for (PidMap<int64_t>* map :
       {&state.ptsMin, &state.ptsMax, &state.ptsLatest, &state.ptsMinModified,
        &state.ptsMaxModified, &state.dtsMin, &state.dtsMax, &state.dtsLatest,
        &state.dtsMinModified, &state.dtsMaxModified}) {
    map->clear();
  }
  for (PidMap<uint8_t>* map :
       {&state.ccFirst, &state.ccLast, &state.ccFirstModified, &state.ccLastModified}) {
    map->clear();
  }
  state.streamNames.clear();
  state.audioCounters.clear();
  state.currentPid = 0;
  for (ClockValue* clock : {&state.pcrMin, &state.pcrMax, &state.pcrMinModified,
                            &state.pcrMaxModified, &state.opcrMin, &state.opcrMax,
                            &state.opcrMinModified, &state.opcrMaxModified}) {
    *clock = ClockValue{};
  }
  state.tables = ProgramTables{};
  state.observer = observer;
}
