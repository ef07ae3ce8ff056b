#!/usr/bin/env bash
# Writes the playlists that claim wrongly of the segments beside them (made
# by ../make-fixtures.sh), each with what is wrong in a comment of its own.
set -euo pipefail
cd "$(dirname "$0")"
# vod_1.ts claimed 1.500 s (it lasts 1 s); the target duration 1 below
# vod_1's rounded 2; an EXT-X-DISCONTINUITY before vod_1.ts where nothing
# changes, none before ad.ts whose timestamps start again.
cat > spliced.m3u8 <<'END'
#EXTM3U
#EXT-X-VERSION:3
#EXT-X-TARGETDURATION:1
#EXT-X-MEDIA-SEQUENCE:0
#EXT-X-PLAYLIST-TYPE:VOD
#EXTINF:1.000000,
vod_0.ts
#EXT-X-DISCONTINUITY
#EXTINF:1.500000,
vod_1.ts
#EXTINF:1.000000,
ad.ts
#EXT-X-DISCONTINUITY
#EXTINF:1.000000,
vod_2.ts
#EXT-X-ENDLIST
END
# Segments cut between keyframes under EXT-X-INDEPENDENT-SEGMENTS.
sed 's/^#EXT-X-TARGETDURATION:\(.*\)/#EXT-X-TARGETDURATION:\1\n#EXT-X-INDEPENDENT-SEGMENTS/' \
  nokey_ffmpeg.m3u8 > nokey.m3u8
# The multivariant playlist with the late variant in place of the small one.
sed 's/^var1.m3u8$/late.m3u8/' master.m3u8 > master_late.m3u8
