/*
 * Pure arithmetic for the sync measurement: onsets found in recorded samples, linear interpolation
 * between timestamped clock reads in both directions (row to time, time to row), quantiles and a
 * summary of offsets, a scan for uneven clock steps, and a recording origin estimated around a
 * frame. The search functions take the first read at or after a value and interpolate with the
 * read before it, so the reads are only meaningful in ascending order of the field searched.
 */
#include "tools/audiosync/audiosync_analysis.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>

std::vector<uint64_t> audiosync_find_onsets(const int16_t* samples, size_t count, int threshold, uint32_t quietFrames,
                                            int startLevel, uint32_t lookback)
{
    std::vector<uint64_t> onsets;
    uint64_t quiet = 0;
    for (size_t i = 0; i < count; i++) {
        // Converting to int before abs keeps -32768 from overflowing.
        if (abs((int)samples[i]) >= threshold) {
            // quiet starts at 0, so a loud sample at the very start counts only when quietFrames
            // is 0; each loud sample resets the count, so the rest of a click adds nothing.
            if (quiet >= quietFrames) {
                // For example, i = 1000 with a lookback of 441 starts the scan at 559; when no
                // earlier frame reaches startLevel, the onset is i itself.
                size_t start = i > lookback ? i - lookback : 0;
                while (start < i && abs((int)samples[start]) < startLevel)
                    start++;
                onsets.push_back(start);
            }
            quiet = 0;
        } else {
            quiet++;
        }
    }
    return onsets;
}

double audiosync_crossing_time(const std::vector<AudiosyncClockRead>& reads, double row)
{
    auto at = std::find_if(reads.begin(), reads.end(), [row](const AudiosyncClockRead& read) { return read.rows >= row; });
    if (at == reads.end())
        return -1.0;
    // A row reached at or before the first read takes that read's time, with no extrapolation.
    if (at == reads.begin())
        return at->time;
    const AudiosyncClockRead& before = *(at - 1);
    double span = at->rows - before.rows;
    // For example, reads {1.000 s, 15.5} and {1.010 s, 16.5} with row 16 give part 0.5 and a time
    // of 1.005 s.
    double part = span > 0 ? (row - before.rows) / span : 1.0;
    return before.time + part * (at->time - before.time);
}

double audiosync_rows_at(const std::vector<AudiosyncClockRead>& reads, double time)
{
    if (reads.empty())
        return 0.0;
    auto at = std::find_if(reads.begin(), reads.end(), [time](const AudiosyncClockRead& read) { return read.time >= time; });
    if (at == reads.end())
        return reads.back().rows;
    if (at == reads.begin())
        return at->rows;
    const AudiosyncClockRead& before = *(at - 1);
    double span = at->time - before.time;
    double part = span > 0 ? (time - before.time) / span : 1.0;
    return before.rows + part * (at->rows - before.rows);
}

double audiosync_quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0.0;
    // The vector is taken by value, so sorting leaves the caller's order alone.
    std::sort(values.begin(), values.end());
    // For example, five values with q 0.95 give place 3.8, so the result is values[3] + 0.8 *
    // (values[4] - values[3]); at q 1, high is clamped to low.
    double place = q * (double)(values.size() - 1);
    size_t low = (size_t)floor(place);
    size_t high = low + 1 < values.size() ? low + 1 : low;
    return values[low] + (place - (double)low) * (values[high] - values[low]);
}

AudiosyncSummary audiosync_summarise(const std::vector<double>& offsets)
{
    AudiosyncSummary summary = {};
    summary.count = offsets.size();
    if (offsets.empty())
        return summary;
    std::vector<double> magnitudes;
    for (double offset : offsets)
        magnitudes.push_back(fabs(offset));
    // The median keeps the sign, so offsets that are early and late balance out, while p95 and
    // worst use magnitudes.
    summary.median = audiosync_quantile(offsets, 0.5);
    summary.p95 = audiosync_quantile(magnitudes, 0.95);
    summary.worst = *std::max_element(magnitudes.begin(), magnitudes.end());
    summary.lowest = *std::min_element(offsets.begin(), offsets.end());
    summary.highest = *std::max_element(offsets.begin(), offsets.end());
    return summary;
}

AudiosyncSteps audiosync_steps(const std::vector<AudiosyncClockRead>& reads, double rowsPerSecond)
{
    AudiosyncSteps steps = {};
    for (size_t i = 1; i < reads.size(); i++) {
        double step = reads[i].rows - reads[i - 1].rows;
        // For example, at 20 rows per second, reads 0.5 s apart that move 12 rows give a jump of 2
        // rows.
        double jump = step - (reads[i].time - reads[i - 1].time) * rowsPerSecond;
        if (step < 0)
            steps.backwards++;
        if (step > steps.largestStep)
            steps.largestStep = step;
        if (jump > steps.largestJump)
            steps.largestJump = jump;
    }
    // With fewer than two reads, or no forward step, the fields stay at their zero start.
    return steps;
}

double audiosync_origin_near(const std::vector<AudiosyncOriginRead>& reads, uint64_t frame, uint64_t window,
                             double breakSeconds, double* spread)
{
    // Walks forward from the first read at or after the frame up to frame + window, and backward
    // while reads lie within the window before it; each walk stops at the first break, so reads on
    // the far side of a rewind never mix in.
    auto first = std::find_if(reads.begin(), reads.end(),
                              [frame](const AudiosyncOriginRead& read) { return read.frames >= frame; });
    std::vector<double> near;
    if (first != reads.end()) {
        size_t at = (size_t)(first - reads.begin());
        near.push_back(reads[at].origin);
        for (size_t j = at + 1; j < reads.size() && reads[j].frames <= frame + window &&
                                fabs(reads[j].origin - reads[j - 1].origin) < breakSeconds;
             j++)
            near.push_back(reads[j].origin);
        for (size_t j = at; j > 0 && reads[j - 1].frames + window >= frame &&
                            fabs(reads[j].origin - reads[j - 1].origin) < breakSeconds;
             j--)
            near.push_back(reads[j - 1].origin);
    }
    if (spread)
        *spread = audiosync_quantile(near, 0.9) - audiosync_quantile(near, 0.1);
    return near.empty() ? -1.0 : audiosync_quantile(near, 0.5);
}

double audiosync_nearest_mark(double rows, uint32_t every)
{
    // Rounds half up: 23.9 rows with every 8 gives floor(2.9875 + 0.5) * 8 = 24.
    return floor(rows / every + 0.5) * every;
}
