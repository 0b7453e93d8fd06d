// The block cipher's known answers, shared by its tests: key, one 32-byte input block and the
// block it encrypts to, in hex.
#pragma once

#include <string>

namespace vorn::test {

struct CipherKnownAnswer {
    std::string key, input, output;
};

inline const CipherKnownAnswer kCipherKnownAnswers[] = {
    {std::string(64, '0'), std::string(64, '0'),
     "d41ebd7328d9ce8721724632d872396d9ae6f8053c0d4f5ee7a04f7a03374ce0"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "3ea343ed3a9d5aa6c0304bdaae67f98eaeeb971355b2775ee4d6ec35aa017c36"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",
     "427a2ee6831811a73bec445fbe9d103a8f27e776ce003169dd92c59b5eaeb4fb"},
};

}  // namespace vorn::test
