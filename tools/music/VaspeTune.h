#pragma once
// The show's module tune: a four-channel chip piece in A minor at 125 beats a minute (speed 6), drums,
// bass, a lead and an arpeggio channel over the progression A minor, F, C, G; four patterns, 30.72 s.
#include "ModWriter.h"

namespace music
{
ModSong ComposeVaspeTune();
inline constexpr double kVaspeTuneSeconds = 30.72;
} // namespace music
