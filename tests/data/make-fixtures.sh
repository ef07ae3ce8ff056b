#!/usr/bin/env bash
# Makes the real-muxer fixture streams from ffmpeg's built-in test sources
# (no downloads). Needs Debian's ffmpeg; CI does not run this, it uses the
# committed streams. Output is not bit-identical across ffmpeg versions.
# usage: tests/data/make-fixtures.sh   (from any directory)
set -euo pipefail
cd "$(dirname "$0")"
video="testsrc2=size=160x90:rate=25:duration=2"
tone48="sine=frequency=440:sample_rate=48000:duration=2"
tone44="sine=frequency=660:sample_rate=44100:duration=2"
common=(-hide_banner -loglevel error -y)
out=(-fflags +bitexact -flags +bitexact -map_metadata -1)
x264=(-c:v libx264 -preset veryfast -b:v 120k -pix_fmt yuv420p)

# H.264 without B-frames, AAC 48000 Hz.
ffmpeg "${common[@]}" -f lavfi -i "$video" -f lavfi -i "$tone48" \
  "${x264[@]}" -bf 0 -c:a aac -b:a 64k "${out[@]}" h264_aac48k.ts
# H.264 without B-frames, AAC 44100 Hz.
ffmpeg "${common[@]}" -f lavfi -i "$video" -f lavfi -i "$tone44" \
  "${x264[@]}" -bf 0 -c:a aac -b:a 64k "${out[@]}" h264_aac44k.ts
# H.264 with B-frames: PTS differs from DTS.
ffmpeg "${common[@]}" -f lavfi -i "$video" -f lavfi -i "$tone48" \
  "${x264[@]}" -bf 2 -c:a aac -b:a 64k "${out[@]}" h264_bframes.ts
# MPEG-2 video with MPEG-1 Layer II audio: an "audio" PID never counted.
ffmpeg "${common[@]}" -f lavfi -i "$video" -f lavfi -i "$tone48" \
  -c:v mpeg2video -b:v 200k -c:a mp2 -b:a 64k "${out[@]}" mpeg2_mp2.ts
# H.264 with AC-3 audio (private stream 1).
ffmpeg "${common[@]}" -f lavfi -i "$video" -f lavfi -i "$tone48" \
  "${x264[@]}" -bf 0 -c:a ac3 -b:a 64k "${out[@]}" h264_ac3.ts
# Two AAC audio PIDs, 48000 Hz and 44100 Hz.
ffmpeg "${common[@]}" -f lavfi -i "$video" -f lavfi -i "$tone48" -f lavfi -i "$tone44" \
  -map 0 -map 1 -map 2 "${x264[@]}" -bf 0 -c:a aac -b:a 64k "${out[@]}" two_audio.ts
# Timestamps that cross the 33-bit wrap (2^33 ticks = 95443.717 s).
ffmpeg "${common[@]}" -f lavfi -i "$video" -f lavfi -i "$tone48" \
  "${x264[@]}" -bf 0 -c:a aac -b:a 64k -output_ts_offset 95441.3 "${out[@]}" wrap.ts
