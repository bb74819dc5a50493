#pragma once

// Kept with the recording model rather than the shared helpers because it reads the configuration
// snapshot.

class CChannelInfo;
class CRecordingConfig;
class IQvMontage;
class IQvTrace;

// True when every trace of the layout draws a channel of the configuration that carries data (and a
// reference of the same rate, when it names one). No configuration, or any failing call of the montage
// server, gives false.
bool IsTraceLayoutCompatible(const CRecordingConfig* config, IQvMontage* montage);

// Finds the trace's input and reference among the configuration's channels (names compared without
// regard to case, synchronous channels first). True when the trace can be drawn from them; the outputs
// are null for what was not found.
bool FindTraceChannels(const CRecordingConfig* config, IQvTrace* trace, const CChannelInfo*& channel,
                       const CChannelInfo*& reference);
