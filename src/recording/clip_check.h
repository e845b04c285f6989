#pragma once

#include <QString>

namespace brimsnap {

// What the top-level boxes of an MP4 file say about it.
struct Mp4Layout {
    bool has_track = false;  // its movie box ("moov") has a "trak"
    bool has_sound = false;  // one of its tracks is a sound track (handler "soun")
    // The movie box announces fragments ("mvex"): the samples are in "moof" boxes that follow.
    bool fragmented = false;
    int fragments = 0;            // "moof" boxes
    qint64 fragment_samples = 0;  // samples the fragments' runs ("trun") hold, every track
    bool index_first = false;     // "moov" comes before the first "mdat"
    bool truncated = false;       // a box runs past the end of the file
    // Where the last whole box other than a fragment's header ends: a player reads a file cut
    // short up to there, its last whole fragment.
    qint64 whole_bytes = 0;
    // Fragmented: where the sound track's last sample in a whole fragment ends on the track's
    // own timeline, in seconds; 0 when no fragment holds sound.
    double sound_s = 0.0;
};

Mp4Layout mp4_layout(const QString& path);

// Whether an MP4 file holds something a player opens: a track in its movie box, and for a
// fragmented file at least one fragment. A plain MP4 gets its movie box when ffmpeg finishes
// the file, so a recorder killed before that, or one whose only input delivered nothing, leaves
// a file without one; a fragmented one plays up to its last whole fragment.
bool mp4_has_track(const QString& path);

// A finished clip as it is handed to the user: plain (not fragmented), with its index at the
// front so it starts playing before it is all read.
bool mp4_is_plain_index_first(const QString& path);

}  // namespace brimsnap
