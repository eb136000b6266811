/*
 * Pairs message numbers with their texts, filling in the family label, record length and
 * slowest-rate question from whichever profile is linked, so one source serves each model.
 */
#include <string>

#include "driver/core/messages.h"
#include "driver/core/profile.h"
#include "driver/profiles/dialog_builder.h"

// The list is built anew on each call and belongs to the caller. A '%s' stays in its text as a
// placeholder, to be filled when the message is shown.
std::vector<StringResource> stringTable() {
    // A std::string, so that + joins it to the literals. With the KVX250 profile, tooManyPoints
    // reads "more than 2000 points" and names KVX2XX.
    const std::string family = modelProfile.familyLabel;
    return {
        {messages::outOfMemory, "Out of memory."},
        {messages::nameExists, "Waveform name '%s' already exists."},
        {messages::errorCreatingFile, "Error creating file '%s'."},
        {messages::errorWritingDisk, "Error writing to disk.  Check for disk full."},
        {messages::scaleTooLarge, "Vertical scale too large.  Largest is 5000 V/div."},
        {messages::invalidSampleInterval, "Invalid sample interval.  It must be more than 0 seconds."},
        {messages::invalidNumber, "Invalid number."},
        {messages::invalidFilename, "Invalid filename."},
        {messages::errorAcquiring, "Error acquiring waveform from " + family + "."},
        {messages::errorSending, "Error sending waveform to " + family + "."},
        {messages::nothingFound, "All addresses searched.  No " + family + " found."},
        {messages::tooManyPoints, "Data has more than " + std::to_string(modelProfile.maxRecordLength) +
                                      " points.  Too large for " + family + " record length."},
        {messages::slowestRate, modelProfile.slowestRateQuestion},
        {messages::exceedsReference, "Number of points to send + Start At value exceeds Reference memory size."},
        {messages::cannotAllocateReference, "Cannot allocate reference Memory."},
    };
}
