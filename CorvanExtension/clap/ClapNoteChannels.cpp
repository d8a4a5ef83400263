// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClapNoteChannels.h"

#include <algorithm>
#include <cmath>

#include "ClapAbi.h"

namespace corvan::clap {

namespace {

uint8_t seven(double unit) {
    const double v = std::isfinite(unit) ? std::clamp(unit, 0.0, 1.0) : 0.0;
    return static_cast<uint8_t>(std::lround(v * 127.0));
}

}  // namespace

bool ClapNoteChannels::names(const Note& n, int32_t noteId, int16_t channel, int16_t key) const {
    if (!n.held) return false;
    if (noteId >= 0) return n.noteId == noteId;
    return (channel < 0 || n.channel == channel) && (key < 0 || n.key == key);
}

uint8_t ClapNoteChannels::nextMember() {
    // Round the member channels, taking the next one no held note is on; when all are taken,
    // the next one all the same (its older note shares the bend, as on a controller).
    for (int tries = 0; tries < 15; ++tries) {
        lastMember_ = static_cast<uint8_t>(lastMember_ % 15 + 1);
        bool taken = false;
        for (const Note& n : notes_) taken = taken || (n.held && n.member && n.out == lastMember_);
        if (!taken) return lastMember_;
    }
    lastMember_ = static_cast<uint8_t>(lastMember_ % 15 + 1);
    return lastMember_;
}

void ClapNoteChannels::noteOn(bool mpe, int32_t noteId, int16_t channel, int16_t key, uint8_t velocity, Emit emit,
                              void* context) {
    // The same key again on the same channel ends the note it held first.
    release(-1, channel, key, emit, context);
    Note* slot = nullptr;
    for (Note& n : notes_)
        if (!n.held) {
            slot = &n;
            break;
        }
    const uint8_t out = mpe ? nextMember() : static_cast<uint8_t>(channel);
    if (mpe) {
        // A member channel starts where a fresh controller's would: no bend, pressure or slide.
        emit(context, static_cast<uint8_t>(0xE0 | out), 0x00, 0x40, 3);
        emit(context, static_cast<uint8_t>(0xB0 | out), 74, 0, 3);
        emit(context, static_cast<uint8_t>(0xD0 | out), 0, 0, 2);
    }
    emit(context, static_cast<uint8_t>(0x90 | out), static_cast<uint8_t>(key), velocity, 3);
    if (slot) *slot = {true, mpe, noteId, channel, key, out};
}

bool ClapNoteChannels::release(int32_t noteId, int16_t channel, int16_t key, Emit emit, void* context) {
    bool any = false;
    for (Note& n : notes_) {
        if (!names(n, noteId, channel, key)) continue;
        emit(context, static_cast<uint8_t>(0x80 | n.out), static_cast<uint8_t>(n.key), 0, 3);
        n.held = false;
        any = true;
    }
    return any;
}

void ClapNoteChannels::noteOff(int32_t noteId, int16_t channel, int16_t key, Emit emit, void* context) {
    const bool any = release(noteId, channel, key, emit, context);
    if (key < 0 && noteId < 0) {
        emit(context, static_cast<uint8_t>(0xB0 | (channel < 0 ? 0 : channel)), 123, 0, 3);
    } else if (!any && key >= 0 && channel >= 0) {
        // A note this table never saw (a table full of held notes): released where it would be.
        emit(context, static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0, 3);
    }
}

void ClapNoteChannels::expression(int32_t expressionId, int32_t noteId, int16_t channel, int16_t key, double value,
                                  Emit emit, void* context) {
    if (!std::isfinite(value)) return;
    for (const Note& n : notes_) {
        if (!names(n, noteId, channel, key)) continue;
        switch (expressionId) {
            case kClapNoteExpressionTuning: {
                if (!n.member) break;  // a bend on a shared channel would move every note on it
                const double bend = std::clamp(value / kMemberBendSemitones, -1.0, 1.0);
                const int v = static_cast<int>(std::lround(8192.0 + bend * 8191.0));
                emit(context, static_cast<uint8_t>(0xE0 | n.out), static_cast<uint8_t>(v & 0x7F),
                     static_cast<uint8_t>(v >> 7), 3);
                break;
            }
            case kClapNoteExpressionPressure:
                if (n.member)
                    emit(context, static_cast<uint8_t>(0xD0 | n.out), seven(value), 0, 2);
                else
                    emit(context, static_cast<uint8_t>(0xA0 | n.out), static_cast<uint8_t>(n.key), seven(value), 3);
                break;
            case kClapNoteExpressionBrightness:
                if (n.member) emit(context, static_cast<uint8_t>(0xB0 | n.out), 74, seven(value), 3);
                break;
            default: break;
        }
    }
}

void ClapNoteChannels::clear() {
    for (Note& n : notes_) n.held = false;
    lastMember_ = 0;
}

}  // namespace corvan::clap
