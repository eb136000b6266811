// IEEE 488.1 command bytes: their meanings, and who is addressed after them.
#include <gtest/gtest.h>

#include "gpib/command_bytes.h"

namespace {

using gpib::Addressing;
using gpib::BusAddress;
using gpib::noSecondary;

// Feeds command bytes to the decoder and to an Addressing value, then asks who may talk or listen.
// Addressing carries the state from one byte to the next: a talk or listen address takes effect at
// once for a device without a secondary address, while a device with one needs the secondary byte
// right after its primary. The order of the bytes is therefore part of what is tested.
TEST(CommandBytes, EachByteHasItsMeaning) {
    struct Case {
        BYTE byte;
        const char* meaning;
    };
    // The edges of the ranges are covered: 32 to 62 listen, 64 to 94 talk, 96 to 126 secondary,
    // with 63 and 95 as unlisten and untalk. The last case, 223, reads as 95 because the top bit
    // is ignored.
    const Case cases[] = {
        {95, "UNT"},   {63, "UNL"},  {32, "LAD0"}, {33, "LAD1"},   {62, "LAD30"}, {64, "TAD0"},
        {94, "TAD30"}, {96, "SAD0"}, {99, "SAD3"}, {126, "SAD30"}, {1, "GTL"},    {4, "SDC"},
        {20, "DCL"},   {17, "LLO"},  {8, "GET"},   {0, "?"},       {127, "?"},    {128 + 95, "UNT"},
    };
    for (const Case& c : cases) EXPECT_EQ(gpib::commandMeaning(c.byte), c.meaning) << int(c.byte);
}

// Primaries run from 0 to 30. A 31 would give 63, which is unlisten, and in talk() 95, which is
// untalk.
BYTE listen(int primary) { return BYTE(32 + primary); }
BYTE talk(int primary) { return BYTE(64 + primary); }
BYTE secondary(int address) { return BYTE(96 + address); }

void apply(Addressing& addressing, std::initializer_list<BYTE> bytes) {
    for (BYTE byte : bytes) gpib::applyCommand(addressing, byte);
}

TEST(CommandBytes, ASecondaryAddressCompletesThePrimaryBeforeIt) {
    // Board index 1, primary 5, secondary 3, with the board at its own address 0:
    // the driver addresses the device to listen with 64 + 0, 37, 99.
    Addressing addressing;
    apply(addressing, {95, 63, talk(0), 37, 99});
    EXPECT_TRUE(gpib::isTalker(addressing, {0, noSecondary}));
    EXPECT_TRUE(gpib::isListener(addressing, {5, 3}));
    EXPECT_FALSE(gpib::isListener(addressing, {5, 4}));
    // A device without a secondary address answers to its primary alone.
    EXPECT_TRUE(gpib::isListener(addressing, {5, noSecondary}));
    EXPECT_FALSE(gpib::isListener(addressing, {6, noSecondary}));

    // The bytes are 95, 63, 32, 69, 99. The secondary joins the latest primary, talk 5, and leaves
    // the board's own listen address 0 alone.
    apply(addressing, {95, 63, listen(0), talk(5), secondary(3)});
    EXPECT_TRUE(gpib::isTalker(addressing, {5, 3}));
    EXPECT_FALSE(gpib::isTalker(addressing, {5, 4}));
    EXPECT_FALSE(gpib::isTalker(addressing, {0, noSecondary}));
    EXPECT_TRUE(gpib::isListener(addressing, {0, noSecondary}));
}

TEST(CommandBytes, ADeviceWithASecondaryAddressWaitsForIt) {
    Addressing addressing;
    apply(addressing, {listen(5)});
    // The primary alone is remembered but does not yet address 5,3; the secondary arrives in a
    // separate apply call and still completes it.
    EXPECT_FALSE(gpib::isListener(addressing, {5, 3}));
    apply(addressing, {secondary(3)});
    EXPECT_TRUE(gpib::isListener(addressing, {5, 3}));
}

TEST(CommandBytes, UntalkUnlistenAndANewTalkerUnaddress) {
    Addressing addressing;
    apply(addressing, {talk(0), listen(1), listen(2)});
    EXPECT_TRUE(gpib::isListener(addressing, {1, noSecondary}));
    EXPECT_TRUE(gpib::isListener(addressing, {2, noSecondary}));

    // A bus has one talker, so talk 7 displaces talk 0 without an untalk. Listeners add up
    // instead, and stay until 63.
    apply(addressing, {talk(7)});
    EXPECT_FALSE(gpib::isTalker(addressing, {0, noSecondary}));
    EXPECT_TRUE(gpib::isTalker(addressing, {7, noSecondary}));

    apply(addressing, {95});
    EXPECT_FALSE(addressing.talker.has_value());
    EXPECT_TRUE(gpib::isListener(addressing, {1, noSecondary}));
    apply(addressing, {63});
    EXPECT_TRUE(addressing.listeners.empty());
}

TEST(CommandBytes, ASecondaryByteAfterAnotherCommandAddressesNobody) {
    Addressing addressing;
    // The 1 between them breaks the pairing, so 98 finds no primary to complete, while listener 4
    // stays addressed.
    apply(addressing, {listen(4), 1, secondary(2)});
    EXPECT_TRUE(gpib::isListener(addressing, {4, noSecondary}));
    EXPECT_FALSE(gpib::isListener(addressing, {4, 2}));
}

TEST(CommandBytes, TheActionsTheDevicesMustTake) {
    struct Case {
        BYTE byte;
        gpib::CommandAction action;
    };
    const Case cases[] = {
        {1, gpib::CommandAction::listenersGoToLocal}, {4, gpib::CommandAction::clearListeners},
        {20, gpib::CommandAction::clearAll},          {listen(3), gpib::CommandAction::listenerAddressed},
        {talk(3), gpib::CommandAction::none},         {17, gpib::CommandAction::none},
    };
    // A new Addressing for every case shows that the action follows from the byte itself: 1 and 4
    // report theirs even with no listener present.
    for (const Case& c : cases) {
        Addressing addressing;
        EXPECT_EQ(gpib::applyCommand(addressing, c.byte), c.action) << int(c.byte);
    }
    Addressing addressing;
    gpib::applyCommand(addressing, listen(3));
    // The action is reported again for the secondary, since a device at 3,1 is addressed only from
    // this byte on.
    EXPECT_EQ(gpib::applyCommand(addressing, secondary(1)), gpib::CommandAction::listenerAddressed);
}

}  // namespace
