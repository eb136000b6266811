/*
 * Keeps one module-wide set of dialog choices, whose acquire source and send target start from the
 * profile, and copies it into a new settings block for an instrument record that has none. The
 * block's handle is then stored in the record, so later calls find that block and return it as it
 * stands.
 */
#include "driver/core/choices.h"

#include "driver/core/memory_guard.h"
#include "driver/core/profile.h"
#include "records/records.h"
#include "win16/memory.h"

DialogChoices choices = {
    .acquireSource = modelProfile.defaultAcquireSource,
    .createNew = 1,
    .sendTarget = modelProfile.defaultSendTarget,
    .startAt = 0.0,
    .betweenMarkers = 0,
    .dontCareFill = 0,
    .startAtUnits = 1,
};

HGLOBAL settingsBlockOf(const void* instrument) { return instrumentRecord::settingsHandle.get(instrument); }

HGLOBAL settingsBlockFor(HWND owner, HINSTANCE instance, void* instrument) {
    // An existing block wins: its values are not refreshed from the current choices.
    if (HGLOBAL existing = settingsBlockOf(instrument)) return existing;
    HGLOBAL handle = guardedAlloc(owner, instance, settingsBlock::size);
    if (!handle) return 0;
    void* block = GlobalLock(handle);
    settingsBlock::acquireSource.set(block, choices.acquireSource);
    settingsBlock::sendTarget.set(block, choices.sendTarget);
    settingsBlock::createNew.set(block, choices.createNew);
    settingsBlock::startAt.set(block, choices.startAt);
    settingsBlock::betweenMarkers.set(block, choices.betweenMarkers);
    settingsBlock::dontCareFill.set(block, choices.dontCareFill);
    settingsBlock::startAtUnits.set(block, choices.startAtUnits);
    GlobalUnlock(handle);
    // Stored only once the block is filled, so a failed allocation leaves the record without a
    // handle and the next call tries again.
    instrumentRecord::settingsHandle.set(instrument, handle);
    return handle;
}
