/*
 * Checks the HTTP answer-head helpers. LooksLikeHttp decides from the leading bytes alone.
 * ParseHttpHead is driven by a table in which every head is followed by archive bytes, so the
 * parser must stop at the blank line that ends the head. A case either completes with a status, a
 * body offset, an optional length and a chunked flag, or it ends NeedMore or Malformed, and then
 * the other fields are not checked.
 */
#include "history/archive/http_head.h"

#include <gtest/gtest.h>

#include <string>

namespace history {
namespace {

TEST(LooksLikeHttp, ByTheFirstBytes) {
    EXPECT_TRUE(LooksLikeHttp("HTTP/1.1 200 OK"));
    // Two bytes that could still begin "HTTP" are accepted, so an answer is judged before its
    // whole status line has arrived.
    EXPECT_TRUE(LooksLikeHttp("HT"));
    EXPECT_FALSE(LooksLikeHttp("PK\x03\x04"));
    // The match is case-sensitive: a lowercase "http" is not taken for an HTTP answer.
    EXPECT_FALSE(LooksLikeHttp("http/1.1 200"));
}

// Accepted: bare line feeds, lowercase header names, blanks around a value and a missing reason
// phrase. Refused: a non-digit status, a negative or repeated Content-Length, a header line
// without a colon, and a head that runs past kMaxHttpHead without ending, which is Malformed
// rather than NeedMore.
TEST(ParseHttpHead, Table) {
    const struct {
        const char* name;
        std::string head;  // the body follows it
        THttpHeadResult result;
        int status;
        long long content_length;  // -1: none
        bool chunked;
    } cases[] = {
        {"ok with length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nServer: x\r\n\r\n", THttpHeadResult::Complete, 200,
         5, false},
        {"bare line feeds", "HTTP/1.0 200 OK\ncontent-length:  7 \n\n", THttpHeadResult::Complete, 200, 7, false},
        {"no length", "HTTP/1.0 404 Not Found\r\n\r\n", THttpHeadResult::Complete, 404, -1, false},
        {"no reason", "HTTP/1.1 500\r\n\r\n", THttpHeadResult::Complete, 500, -1, false},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", THttpHeadResult::Complete, 200, -1,
         true},
        {"head not done", "HTTP/1.1 200 OK\r\nContent-Len", THttpHeadResult::NeedMore, 0, -1, false},
        {"bad status", "HTTP/1.1 2x0 OK\r\n\r\n", THttpHeadResult::Malformed, 0, -1, false},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", THttpHeadResult::Malformed, 0, -1, false},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
         THttpHeadResult::Malformed, 0, -1, false},
        {"header without colon", "HTTP/1.1 200 OK\r\nnonsense\r\n\r\n", THttpHeadResult::Malformed, 0, -1, false},
        {"endless head", "HTTP/1.1 200 OK\r\n" + std::string(kMaxHttpHead, 'x'), THttpHeadResult::Malformed, 0, -1,
         false},
    };
    for (const auto& c : cases) {
        THttpHead head;
        // The archive bytes after each head must not be read as headers. BodyOffset must equal the
        // head's own size, e.g. "HTTP/1.1 500\r\n\r\n" gives 12 + 4 = 16.
        ASSERT_EQ(ParseHttpHead(c.head + "PK\x03\x04", head), c.result) << c.name;
        // Results other than Complete leave the fields unspecified, so only the result is
        // compared.
        if (c.result != THttpHeadResult::Complete) continue;
        EXPECT_EQ(head.Status, c.status) << c.name;
        EXPECT_EQ(head.BodyOffset, c.head.size()) << c.name;
        EXPECT_EQ(head.ContentLength.has_value(), c.content_length >= 0) << c.name;
        if (head.ContentLength) {
            EXPECT_EQ(*head.ContentLength, static_cast<uint64_t>(c.content_length)) << c.name;
        }
        EXPECT_EQ(head.Chunked, c.chunked) << c.name;
    }
}

}  // namespace
}  // namespace history
