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
# Two MP3 PIDs: MPEG-1 Layer III at 44100 Hz (1152 samples a frame) and
# MPEG-2 Layer III at 22050 Hz (576 samples a frame).
ffmpeg "${common[@]}" -f lavfi -i "$video" -f lavfi -i "$tone44" \
  -f lavfi -i "sine=frequency=550:sample_rate=22050:duration=2" -map 0 -map 1 -map 2 \
  "${x264[@]}" -bf 0 -c:a libmp3lame -b:a 64k "${out[@]}" h264_mp3.ts
# Timestamps that cross the 33-bit wrap (2^33 ticks = 95443.717 s).
ffmpeg "${common[@]}" -f lavfi -i "$video" -f lavfi -i "$tone48" \
  "${x264[@]}" -bf 0 -c:a aac -b:a 64k -output_ts_offset 95441.3 "${out[@]}" wrap.ts

# Segments to join, one second each, in tests/data/join.
mkdir -p join
cd join
second="testsrc2=size=160x90:rate=25:duration=1"
other="testsrc=size=160x90:rate=25:duration=1"
beep48="sine=frequency=440:sample_rate=48000:duration=1"
beep44="sine=frequency=660:sample_rate=44100:duration=1"
small=(-c:v libx264 -preset veryfast -b:v 60k -pix_fmt yuv420p -g 25 -c:a aac -b:a 48k)
# Two segments encoded apart: both start at the muxer's 1.4 s.
ffmpeg "${common[@]}" -f lavfi -i "$second" -f lavfi -i "$beep48" "${small[@]}" -bf 0 \
  "${out[@]}" apart_a.ts
ffmpeg "${common[@]}" -f lavfi -i "$other" -f lavfi -i "$beep48" "${small[@]}" -bf 0 \
  "${out[@]}" apart_b.ts
# One encode of three seconds cut into HLS segments: continuous as they are.
ffmpeg "${common[@]}" -f lavfi -i "testsrc2=size=160x90:rate=25:duration=3" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" "${small[@]}" -bf 0 \
  "${out[@]}" -f hls -hls_time 1 -hls_list_size 0 -hls_segment_filename 'hls_%d.ts' hls.m3u8
rm -f hls.m3u8
# A segment without B-frames, then one with them (DTS behind PTS).
ffmpeg "${common[@]}" -f lavfi -i "$second" -f lavfi -i "$beep48" "${small[@]}" -bf 0 \
  "${out[@]}" plain.ts
ffmpeg "${common[@]}" -f lavfi -i "$other" -f lavfi -i "$beep48" "${small[@]}" -bf 2 \
  "${out[@]}" bframes.ts
# A segment that crosses the 33-bit wrap (at 95443.717 s), then one that does not.
ffmpeg "${common[@]}" -f lavfi -i "$second" -f lavfi -i "$beep48" "${small[@]}" -bf 0 \
  -output_ts_offset 95441.9 "${out[@]}" wrap_a.ts
ffmpeg "${common[@]}" -f lavfi -i "$other" -f lavfi -i "$beep48" "${small[@]}" -bf 0 \
  "${out[@]}" wrap_b.ts
# AAC at 44100 Hz: a frame is 2089.8 ticks.
ffmpeg "${common[@]}" -f lavfi -i "$second" -f lavfi -i "$beep44" "${small[@]}" -bf 0 \
  "${out[@]}" aac44k_a.ts
ffmpeg "${common[@]}" -f lavfi -i "$other" -f lavfi -i "$beep44" "${small[@]}" -bf 0 \
  "${out[@]}" aac44k_b.ts
# MPEG-2 video with MPEG-1 Layer II audio.
for name in a b; do
  source=$second; [ $name = b ] && source=$other
  ffmpeg "${common[@]}" -f lavfi -i "$source" -f lavfi -i "$beep48" -c:v mpeg2video \
    -b:v 150k -g 25 -c:a mp2 -b:a 64k "${out[@]}" "mpeg2_$name.ts"
done
# One encode each with AC-3 and with MPEG-2 video and MP2, cut into HLS
# segments: several audio frames in a PES packet, the last PES packet of a
# segment shorter; continuous as they are.
ffmpeg "${common[@]}" -f lavfi -i "testsrc2=size=160x90:rate=25:duration=3" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" -c:v libx264 -preset veryfast \
  -b:v 60k -pix_fmt yuv420p -g 25 -bf 0 -c:a ac3 -b:a 96k "${out[@]}" -f hls -hls_time 1 \
  -hls_list_size 0 -hls_segment_filename 'ac3_hls_%d.ts' ac3.m3u8
ffmpeg "${common[@]}" -f lavfi -i "testsrc2=size=160x90:rate=25:duration=3" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" -c:v mpeg2video -b:v 150k \
  -g 25 -c:a mp2 -b:a 64k "${out[@]}" -f hls -hls_time 1 -hls_list_size 0 \
  -hls_segment_filename 'mp2_hls_%d.ts' mp2.m3u8
rm -f ac3.m3u8 mp2.m3u8
# 59.94 fps video (a frame is 1501.5 ticks) with AAC at 44100 Hz (2089.8
# ticks), cut into HLS segments: steps rounded either way, continuous as
# they are.
ffmpeg "${common[@]}" -f lavfi -i "testsrc2=size=160x90:rate=60000/1001:duration=5" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=5" -c:v libx264 -preset veryfast \
  -b:v 100k -pix_fmt yuv420p -g 60 -keyint_min 60 -sc_threshold 0 -bf 0 -c:a aac -b:a 32k \
  "${out[@]}" -f hls -hls_time 1.001 -hls_list_size 0 -hls_segment_filename 'hls5994_%d.ts' \
  hls5994.m3u8
rm -f hls5994.m3u8
# Two segments encoded apart for each audio codec whose frames are followed
# through the PES packets: MP3, AC-3, E-AC-3, AAC in LATM, Opus, DTS
# (stream_type 0x82).
for codec in mp3 ac3 eac3 latm opus dts; do
  case $codec in
    mp3) audio=(-c:a libmp3lame -b:a 64k) ;;
    ac3) audio=(-c:a ac3 -b:a 96k) ;;
    eac3) audio=(-c:a eac3 -b:a 96k) ;;
    latm) audio=(-c:a aac -b:a 48k -mpegts_flags latm) ;;
    opus) audio=(-c:a libopus -b:a 48k) ;;
    dts) audio=(-c:a dca -strict -2 -b:a 320k) ;;
  esac
  for name in a b; do
    source=$second; [ $name = b ] && source=$other
    ffmpeg "${common[@]}" -f lavfi -i "$source" -f lavfi -i "$beep48" -c:v libx264 \
      -preset veryfast -b:v 60k -pix_fmt yuv420p -g 25 -bf 0 "${audio[@]}" "${out[@]}" \
      "${codec}_$name.ts"
  done
done
# The second segment's PCR runs further ahead of its DTS (1.5 s against 0.2 s):
# only a gap keeps the clock from going back.
ffmpeg "${common[@]}" -f lavfi -i "$second" -f lavfi -i "$beep48" "${small[@]}" -bf 0 \
  -muxdelay 0.2 "${out[@]}" pcr_a.ts
ffmpeg "${common[@]}" -f lavfi -i "$other" -f lavfi -i "$beep48" "${small[@]}" -bf 0 \
  -muxdelay 1.5 "${out[@]}" pcr_b.ts
# Two segments whose streams are on other PIDs: they cannot be joined.
ffmpeg "${common[@]}" -f lavfi -i "$second" -f lavfi -i "$beep48" "${small[@]}" -bf 0 \
  "${out[@]}" pids_a.ts
ffmpeg "${common[@]}" -f lavfi -i "$other" -f lavfi -i "$beep48" "${small[@]}" -bf 0 \
  -mpegts_start_pid 0x200 "${out[@]}" pids_b.ts
# Whole streams that tests split anywhere (at packets, inside PES packets,
# inside packets): every split must join back to the stream.
# AAC alone, about 8 frames a PES packet: frames run on across any cut.
ffmpeg "${common[@]}" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=3" \
  -c:a aac -b:a 48k "${out[@]}" split_aac.ts
# MP2 radio and AAC in LATM alone.
ffmpeg "${common[@]}" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" \
  -c:a mp2 -b:a 96k "${out[@]}" split_mp2.ts
ffmpeg "${common[@]}" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" \
  -c:a aac -b:a 48k -f latm - | ffmpeg "${common[@]}" -f loas -i - -c copy "${out[@]}" \
  split_latm.ts
# GStreamer: 29.97 fps H.264 whose B-frames carry no DTS, AAC in ADTS, and
# timestamps rounded from nanoseconds (steps of 3002 to 3004 ticks).
gst-launch-1.0 -q mpegtsmux name=mux ! filesink location=split_gstreamer.ts \
  videotestsrc num-buffers=60 ! video/x-raw,width=160,height=90,framerate=30000/1001 ! \
  x264enc bitrate=100 key-int-max=30 speed-preset=veryfast ! h264parse ! mux. \
  audiotestsrc num-buffers=94 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=1 ! \
  avenc_aac ! aacparse ! mux.
# HEVC at 59.94 fps (timed in its SPS, not its VPS) with AC-3.
ffmpeg "${common[@]}" -f lavfi -i testsrc2=size=160x90:rate=60000/1001:duration=2 \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" -c:v libx265 \
  -preset ultrafast -x265-params log-level=error -b:v 100k -c:a ac3 -b:a 64k "${out[@]}" \
  split_hevc.ts
# A 2 s recording looped three times by ffmpeg: at each loop point an AAC
# PES packet of 16 frames is followed by a timestamp 15 frames on (the
# stream overlaps itself by a frame), and the video steps irregularly.
ffmpeg "${common[@]}" -stream_loop 2 -i ../h264_aac48k.ts -c copy "${out[@]}" split_looped.ts
# A picture every 2 s, every one a keyframe: pieces of one frame, steps over 1 s.
ffmpeg "${common[@]}" -f lavfi -i testsrc2=size=160x90:rate=0.5:duration=16 \
  "${x264[@]}" -g 1 "${out[@]}" split_slow.ts
# A variable frame rate: frames 26 to 29 of every 30 dropped, their times
# kept, so that the video pauses 133 ms every second.
ffmpeg "${common[@]}" -f lavfi -i testsrc2=size=160x90:rate=30:duration=4 \
  -vf "select='lt(mod(n\,30)\,26)'" -fps_mode passthrough "${x264[@]}" "${out[@]}" split_vfr.ts

# Streams to inspect, in tests/data/inspect (GStreamer's too: needs
# gstreamer1.0-tools with the good, bad and libav plugins).
cd ../inspect
# ffmpeg at a constant 250 kbit/s: PCR every 20 ms, PAT and PMT every 0.1 s.
# Clean; put-faults.py makes the faulted streams from it.
ffmpeg "${common[@]}" -f lavfi -i testsrc2=size=160x90:rate=25:duration=3 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -c:v libx264 -preset veryfast \
  -g 25 -bf 0 -b:v 100k -maxrate 120k -bufsize 120k -c:a aac -b:a 48k \
  -metadata:s:a:0 language=eng "${out[@]}" -f mpegts -muxrate 250k -pcr_period 20 \
  -pat_period 0.1 -sdt_period 0.25 clean_ffmpeg.ts
python3 put-faults.py clean_ffmpeg.ts
# SCTE-35 cues in place of null packets of a 250 kbit/s stream with an IDR
# every second (inject-cues.py lists them).
ffmpeg "${common[@]}" -f lavfi -i testsrc2=size=160x90:rate=25:duration=12 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=12 -c:v libx264 -preset veryfast \
  -g 25 -keyint_min 25 -sc_threshold 0 -bf 2 -b:v 60k -maxrate 70k -bufsize 70k \
  -pix_fmt yuv420p -c:a aac -b:a 48k "${out[@]}" -f mpegts -muxrate 250k -pcr_period 20 \
  cues_source.ts
python3 inject-cues.py cues_source.ts cues.ts
rm cues_source.ts
# GStreamer's SCTE-35 heartbeats: a splice_null every second.
gst-launch-1.0 -q mpegtsmux name=mux scte-35-pid=500 scte-35-null-interval=90000 ! \
  filesink location=heartbeats_gstreamer.ts \
  videotestsrc num-buffers=100 ! video/x-raw,width=160,height=90,framerate=25/1 ! \
  x264enc bitrate=100 key-int-max=25 speed-preset=veryfast ! h264parse ! mux.
# GStreamer at a constant 400 kbit/s: H.264, AAC and DVB subtitles in German.
gst-launch-1.0 -q mpegtsmux name=mux bitrate=400000 ! filesink location=clean_gstreamer.ts \
  videotestsrc num-buffers=75 ! video/x-raw,width=160,height=90,framerate=25/1 ! \
  x264enc bitrate=150 key-int-max=25 speed-preset=veryfast ! h264parse ! mux. \
  audiotestsrc num-buffers=141 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=1 ! \
  avenc_aac ! aacparse ! mux. \
  videotestsrc pattern=ball num-buffers=6 ! \
  video/x-raw,format=AYUV,width=160,height=90,framerate=2/1 ! dvbsubenc ! \
  taginject tags="language-code=\"deu\"" ! mux.
# ffmpeg's default muxing of a still picture with AAC: a low rate that
# swings between PCRs (2 to 14 packets in 80 ms), and a PCR every 80 ms.
# Clean by ISO/IEC 13818-1; TR 101 290's 40 ms PCR limit counts every step.
ffmpeg "${common[@]}" -f lavfi -i smptebars=size=320x180:rate=25:duration=8 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=8 -c:v libx264 -crf 23 \
  -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 32k "${out[@]}" vbr_ffmpeg.ts
# H.265 with AC-3, for the stream tables.
ffmpeg "${common[@]}" -f lavfi -i testsrc2=size=160x90:rate=25:duration=1 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -c:v libx265 -preset ultrafast \
  -x265-params log-level=error -b:v 100k -c:a ac3 -b:a 64k -metadata:s:a:0 language=fra \
  "${out[@]}" hevc_ac3.ts

# One stream of each kind, to read its ends and parameters, in tests/data/ends
# (check-ends.py compares every program's reading with ffprobe's).
mkdir -p ../ends
cd ../ends
clip="testsrc2=size=160x90:rate=25:duration=1"
stereo48="sine=frequency=440:sample_rate=48000:duration=1,aformat=channel_layouts=stereo"
h264=(-c:v libx264 -preset veryfast -b:v 60k -pix_fmt yuv420p -g 25)
# E-AC-3, Opus and DTS, stereo at 48 kHz, with H.264 at 25 fps.
ffmpeg "${common[@]}" -f lavfi -i "$clip" -f lavfi -i "$stereo48" "${h264[@]}" \
  -c:a eac3 -b:a 96k "${out[@]}" eac3.ts
ffmpeg "${common[@]}" -f lavfi -i "$clip" -f lavfi -i "$stereo48" "${h264[@]}" \
  -c:a libopus -b:a 64k "${out[@]}" opus.ts
ffmpeg "${common[@]}" -f lavfi -i "$clip" -f lavfi -i "$stereo48" "${h264[@]}" \
  -c:a dca -strict -2 -b:a 320k "${out[@]}" dts.ts
# AAC in LATM (LOAS frames) and in ADTS at 44.1 kHz, with 23.976 fps video.
ffmpeg "${common[@]}" -f lavfi -i "$clip" -f lavfi -i "$stereo48" "${h264[@]}" \
  -c:a aac -b:a 64k -mpegts_flags latm "${out[@]}" latm.ts
ffmpeg "${common[@]}" -f lavfi -i testsrc2=size=160x90:rate=24000/1001:duration=1 \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" "${h264[@]}" \
  -c:a aac -b:a 64k "${out[@]}" aac_23976.ts
# HEVC at 59.94 fps with 5.1 AC-3 (a low frequency channel).
ffmpeg "${common[@]}" -f lavfi -i testsrc2=size=160x90:rate=60000/1001:duration=1 \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1,aformat=channel_layouts=5.1" \
  -c:v libx265 -preset ultrafast -x265-params log-level=error -b:v 100k \
  -c:a ac3 -b:a 384k "${out[@]}" hevc_ac3_51.ts
# Interlaced MPEG-2 (top field first) at 25 fps with MP2 at 44.1 kHz.
ffmpeg "${common[@]}" -f lavfi -i testsrc2=size=176x144:rate=25:duration=1 \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1,aformat=channel_layouts=stereo" \
  -c:v mpeg2video -flags +ilme+ildct -top 1 -b:v 300k -c:a mp2 -b:a 128k "${out[@]}" \
  mpeg2_interlaced.ts
# Two programs named in the SDT, one of them in letters beyond ASCII.
ffmpeg "${common[@]}" -f lavfi -i "$clip" -f lavfi -i "$stereo48" \
  -f lavfi -i testsrc=size=160x90:rate=25:duration=1 \
  -f lavfi -i "sine=frequency=660:sample_rate=48000:duration=1" -map 0 -map 1 -map 2 -map 3 \
  "${h264[@]}" -c:a mp2 -b:a 64k -program program_num=1:title=News:st=0:st=1 \
  -program program_num=2:title=Sport:st=2:st=3 -metadata:p:0 service_provider="Vantrel TV" \
  -metadata:p:1 service_name="Sport Überall" -metadata:p:1 service_provider="Zürich Média" \
  "${out[@]}" two_programs.ts
# Encoders that leave the timing out of the SPS and VPS: x265 told so, and
# GStreamer's openh264enc (as WebRTC and many cameras do). The frame rate
# then comes from the timestamps. (openh264enc prints an error at the end
# of the stream that does not touch the file.)
ffmpeg "${common[@]}" -f lavfi -i "$clip" -f lavfi -i "$stereo48" -c:v libx265 -preset ultrafast \
  -x265-params log-level=error:vui-timing-info=0 -b:v 100k -c:a mp2 -b:a 64k "${out[@]}" \
  hevc_untimed.ts
gst-launch-1.0 -q mpegtsmux name=mux ! filesink location=openh264.ts \
  videotestsrc num-buffers=25 ! video/x-raw,width=160,height=90,framerate=25/1 ! \
  openh264enc ! h264parse ! mux. \
  audiotestsrc num-buffers=47 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=2 ! \
  avenc_aac ! aacparse ! mux. 2>/dev/null
# AAC 7.1 (channel_configuration 7: eight channels) in ADTS and in LATM.
seven1="sine=frequency=440:sample_rate=48000:duration=1,aformat=channel_layouts=7.1"
ffmpeg "${common[@]}" -f lavfi -i "$clip" -f lavfi -i "$seven1" "${h264[@]}" \
  -c:a aac -b:a 256k "${out[@]}" aac_71.ts
ffmpeg "${common[@]}" -f lavfi -i "$clip" -f lavfi -i "$seven1" "${h264[@]}" \
  -c:a aac -b:a 256k -mpegts_flags latm "${out[@]}" latm_71.ts
# Opus of 2.5 ms frames: access units shorter than the bytes an Opus
# header is looked for in.
ffmpeg "${common[@]}" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2,aformat=channel_layouts=stereo" \
  -c:a libopus -b:a 64k -frame_duration 2.5 "${out[@]}" opus_2_5ms.ts
# A program across the 33-bit wrap: its audio starts 1,000 ticks before it,
# its video after it.
ffmpeg "${common[@]}" -i aac_23976.ts -c copy -output_ts_offset 95442.3066 "${out[@]}" \
  -f mpegts wrap_av.ts
# Audio PES packets without a PTS but one in eight (allowed: one every
# 0.7 s): the same streams, the other PTSs taken out in place.
python3 drop-audio-pts.py aac_23976.ts aac_sparse_pts.ts 257 8
python3 drop-audio-pts.py eac3.ts eac3_sparse_pts.ts 257 8
# Channels said beyond the frame headers: Opus 5.1 (in the PMT's Opus audio
# descriptor), AAC of channel configuration 0 (a program config element:
# quad, and 6.1 in ADTS and LATM), E-AC-3 7.1 (a 5.1 independent substream
# and a dependent one with the rear pair, spliced: ffmpeg makes none).
tone_in() { echo "sine=frequency=440:sample_rate=48000:duration=1,aformat=channel_layouts=$1"; }
ffmpeg "${common[@]}" -f lavfi -i "$(tone_in 5.1)" -c:a libopus -b:a 128k "${out[@]}" opus_51.ts
ffmpeg "${common[@]}" -f lavfi -i "$(tone_in quad)" -c:a aac -b:a 128k -aac_pce 1 "${out[@]}" \
  aac_pce_quad.ts
ffmpeg "${common[@]}" -f lavfi -i "$(tone_in 6.1)" -c:a aac -b:a 128k -aac_pce 1 "${out[@]}" \
  aac_pce_61.ts
ffmpeg "${common[@]}" -f lavfi -i "$(tone_in 6.1)" -c:a aac -b:a 128k -aac_pce 1 \
  -mpegts_flags latm "${out[@]}" latm_pce_61.ts
scratch=$(mktemp -d)
ffmpeg "${common[@]}" -f lavfi -i "$(tone_in 5.1)" -c:a eac3 -b:a 384k -f eac3 "$scratch/51.eac3"
ffmpeg "${common[@]}" -f lavfi -i "$(tone_in stereo)" -c:a eac3 -b:a 128k -f eac3 \
  "$scratch/rear.eac3"
python3 make-eac3-71.py "$scratch/51.eac3" "$scratch/rear.eac3" "$scratch/71.eac3"
# (Its rear pair's audio blocks are those of an independent substream, not
# recoded: decoders read its headers and say 7.1, but not its audio.)
ffmpeg "${common[@]}" -loglevel fatal -f eac3 -i "$scratch/71.eac3" -c copy "${out[@]}" -f mpegts eac3_71.ts
# AAC in ADTS frames of two raw data blocks (ffmpeg writes one a frame): the
# frames of aac_23976.ts joined in pairs, each timed 2048 samples on.
ffmpeg "${common[@]}" -i aac_23976.ts -map 0:a -c copy -f adts "$scratch/one.aac"
python3 pair-adts-blocks.py "$scratch/one.aac" "$scratch/two.aac"
ffmpeg "${common[@]}" -f aac -i "$scratch/two.aac" -c copy \
  -bsf:a "setts=ts=round(N*2048*90000/44100):duration=4180:time_base=1/90000" "${out[@]}" \
  -f mpegts adts_two_blocks.ts
rm -r "$scratch"
# GStreamer: 29.97 fps H.264 and stereo AAC at 44.1 kHz.
gst-launch-1.0 -q mpegtsmux name=mux ! filesink location=gstreamer.ts \
  videotestsrc num-buffers=30 ! video/x-raw,width=160,height=90,framerate=30000/1001 ! \
  x264enc bitrate=100 key-int-max=30 speed-preset=veryfast ! h264parse ! mux. \
  audiotestsrc num-buffers=44 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 ! \
  avenc_aac ! aacparse ! mux.
# Two programs on two clocks, as in a DVB multiplex of two encoders: the
# second program of two_programs.ts 4.92 s on (its PCR, PTS and DTS).
python3 ../join/shift-program.py two_programs.ts ../join/split_two_clocks.ts 442800 258 259

# HLS playlists and their segments, in tests/data/hls: ffmpeg's own (VOD
# with independent segments, an event playlist, byte ranges of one file, a
# multivariant playlist of two variants), segments cut where no keyframe is
# (split by time), a variant whose segments are cut 0.2 s later than the
# other's, and an ad; hand-written playlists that claim wrongly of them
# (written below: the segments are the committed ones).
mkdir -p ../hls
cd ../hls
rm -f -- *.ts *.m3u8
three="testsrc2=size=160x90:rate=25:duration=3"
tone3="sine=frequency=440:sample_rate=48000:duration=3"
hls=(-c:v libx264 -preset veryfast -b:v 60k -pix_fmt yuv420p -g 25 -bf 0 -c:a aac -b:a 48k
  -f hls -hls_time 1 -hls_list_size 0)
ffmpeg "${common[@]}" -f lavfi -i "$three" -f lavfi -i "$tone3" "${hls[@]}" "${out[@]}" \
  -hls_playlist_type vod -hls_flags independent_segments -hls_segment_filename 'vod_%d.ts' \
  vod.m3u8
ffmpeg "${common[@]}" -f lavfi -i "$three" -f lavfi -i "$tone3" "${hls[@]}" "${out[@]}" \
  -hls_playlist_type event -hls_segment_filename 'event_%d.ts' event.m3u8
ffmpeg "${common[@]}" -f lavfi -i "$three" -f lavfi -i "$tone3" "${hls[@]}" "${out[@]}" \
  -hls_flags single_file single.m3u8
# Keyframes every 2 s, segments every second: every other one starts
# without one. (ffmpeg leaves EXT-X-INDEPENDENT-SEGMENTS out here; the
# playlist that claims it is written below.)
ffmpeg "${common[@]}" -f lavfi -i "testsrc2=size=160x90:rate=25:duration=4" \
  -c:v libx264 -preset veryfast -b:v 60k -pix_fmt yuv420p -g 50 -keyint_min 50 \
  -sc_threshold 0 -bf 0 "${out[@]}" -f hls -hls_time 1 -hls_list_size 0 \
  -hls_flags split_by_time -hls_segment_filename 'nokey_%d.ts' nokey_ffmpeg.m3u8
# Two variants of one source, 320x180 and 160x90, in a multivariant playlist.
ffmpeg "${common[@]}" -f lavfi -i "testsrc2=size=320x180:rate=25:duration=3" -f lavfi -i "$tone3" \
  -filter_complex "[0:v]split=2[a][b];[b]scale=160:90[c]" -map "[a]" -map "[c]" -map 1:a \
  -map 1:a -c:v libx264 -preset veryfast -g 25 -bf 0 -b:v:0 120k -b:v:1 60k -c:a aac -b:a 48k \
  "${out[@]}" -f hls -hls_time 1 -hls_list_size 0 -hls_playlist_type vod \
  -var_stream_map "v:0,a:0 v:1,a:1" -master_pl_name master.m3u8 \
  -hls_segment_filename 'var%v_%d.ts' 'var%v.m3u8'
# The small variant again, its keyframes (and so its cuts) 0.2 s later.
ffmpeg "${common[@]}" -f lavfi -i "testsrc2=size=160x90:rate=25:duration=3" -f lavfi -i "$tone3" \
  -c:v libx264 -preset veryfast -b:v 60k -pix_fmt yuv420p -bf 0 \
  -force_key_frames "expr:eq(n,0)+eq(mod(n-5,25),0)*gt(n,0)" -c:a aac -b:a 48k "${out[@]}" \
  -f hls -hls_time 1 -hls_list_size 0 -hls_playlist_type vod \
  -hls_segment_filename 'late_%d.ts' late.m3u8
# An ad encoded apart: its timestamps start again at ffmpeg's 1.4 s.
ffmpeg "${common[@]}" -f lavfi -i "testsrc=size=160x90:rate=25:duration=1" \
  -f lavfi -i "sine=frequency=880:sample_rate=48000:duration=1" -c:v libx264 -preset veryfast \
  -b:v 60k -pix_fmt yuv420p -g 25 -bf 0 -c:a aac -b:a 48k "${out[@]}" ad.ts
bash write-playlists.sh
