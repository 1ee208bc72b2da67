/*
 * Checks the 24-bit word helpers on edge values: PutWord's byte order and length, GetWord's round
 * trip and SignExtend24's sign, then DecodeStreamBlock on one full block decoded signed and
 * unsigned and with less room than the block holds.
 */
#include "protocol/board_protocol.h"

#include <gtest/gtest.h>

namespace {

// Words that tell byte order, sign and the top byte apart: a decode that
// swaps bytes, drops the top one or forgets the sign fails one of them.
TEST(BoardProtocol, WordsTravelLeastSignificantByteFirst) {
    struct Case {
        uint32_t word;
        int32_t signed_value;
    } cases[] = {
        {0x000000, 0},        {0x123456, 0x123456}, {0x7FFFFF, 8388607},
        {0x800000, -8388608}, {0xFFFFFF, -1},       {0xF23456, 0xF23456 - 0x1000000},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        board::PutWord(bytes, c.word);
        ASSERT_EQ(bytes.size(), 3u);
        EXPECT_EQ(bytes[0], c.word & 0xFF);
        EXPECT_EQ(board::GetWord(bytes.data()), c.word);
        EXPECT_EQ(board::SignExtend24(board::GetWord(bytes.data())), c.signed_value) << c.word;
    }
}

TEST(BoardProtocol, AStreamBlockDecodesSignedOrNotAndStopsAtTheRoomGiven) {
    std::vector<uint8_t> block;
    for (int w = 0; w < board::kBlockWords; ++w) {
        // Even words count down from 0xFFFFFE and odd ones up from 0x100: word 18 is 0xFFFFEC,
        // which reads as -20 when signed.
        board::PutWord(block, w % 2 == 0 ? 0xFFFFFEu - w : 0x000100u + w);
    }
    ASSERT_EQ(static_cast<int>(block.size()), board::kStreamBlockBytes);
    int32_t words[board::kBlockWords] = {};
    EXPECT_EQ(board::DecodeStreamBlock(block.data(), true, words, board::kBlockWords), 20);
    EXPECT_EQ(words[0], -2);
    EXPECT_EQ(words[1], 0x101);
    EXPECT_EQ(words[18], -20);
    EXPECT_EQ(board::DecodeStreamBlock(block.data(), false, words, board::kBlockWords), 20);
    EXPECT_EQ(words[0], 0xFFFFFE);
    int32_t few[5] = {};
    // With room for 5, decoding stops after five words instead of twenty.
    EXPECT_EQ(board::DecodeStreamBlock(block.data(), true, few, 5), 5);
}

} // namespace
