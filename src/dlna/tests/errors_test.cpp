// The renderer's error kinds: their texts, their words, and that they survive added contexts.
#include "dlna/errors.h"

#include <gtest/gtest.h>

namespace kirova::dlna {
namespace {

// Checks the error kinds Refused, NoAnswer and CantPlay on their way into a base::Error and back.
// error() wraps a kind, the find functions get the same kind out again after contexts were added,
// and start_error_words() picks a sentence for a person. Recognition rests on the kind carried
// along, so a message that merely reads the same finds nothing.
TEST(Errors, TextsAndWords) {
  Refused refused{"Play", "701", "Transition not available"};
  EXPECT_EQ(refused.text(), "Play failed: UPnP 701 Transition not available");
  EXPECT_EQ(refused.words(), "Your TV said: Transition not available (701)");
  EXPECT_EQ((Refused{"Play", "714", ""}.words()), "Your TV said no (714)");
  // A description of nothing but whitespace counts as none.
  EXPECT_EQ((Refused{"Play", "714", " \t\n"}.words()), "Your TV said no (714)");
  EXPECT_EQ((Refused{"Play", "714", "  Illegal MIME-type \n"}.words()),
            "Your TV said: Illegal MIME-type (714)");
  // text() keeps the space before the description even when that is empty.
  EXPECT_EQ((Refused{"Stop", "501", ""}.text()), "Stop failed: UPnP 501 ");
  EXPECT_EQ((NoAnswer{"GetTransportInfo", 500}.text()), "GetTransportInfo failed: HTTP 500");
}

TEST(Errors, KindsSurviveContextsWithAnyBytes) {
  // The code is three bytes with a NUL in the middle, so its length is given. The literal is split
  // to keep the 1 out of the hex escape. The colons and semicolons must come back unchanged too.
  Refused odd{"Set:AV",
              std::string("7\x00"
                          "1",
                          3),
              "5:x;3:y"};
  auto error = odd.error();
  // Each context goes in front, so the last added comes first.
  error.context("tv \"Kitchen\"").context("start");
  EXPECT_EQ(find_refused(error), odd);
  EXPECT_EQ(find_no_answer(error), std::nullopt);
  EXPECT_EQ(error.to_string(), "start: tv \"Kitchen\": " + odd.text());

  EXPECT_EQ(find_no_answer(NoAnswer{"Play", 404}.error().context("x")), (NoAnswer{"Play", 404}));
  EXPECT_EQ(find_cant_play(CantPlay{"TV has no AVTransport service"}.error()),
            CantPlay{"TV has no AVTransport service"});
  EXPECT_EQ(find_refused(base::Error("Play failed: UPnP 701 x")), std::nullopt);
  EXPECT_EQ(find_refused(base::Error::tagged("dlna-refused;9:x", "forged")), std::nullopt);
}

TEST(Errors, StartErrorWords) {
  struct Case {
    const char* name;
    base::Error error;
    std::optional<std::string> words;
  };
  // 503 and 599 get the hint about starting up, 404 and 600 do not. A plain error has no words of
  // its own.
  const Case cases[] = {
      {"refused", Refused{"SetAVTransportURI", "714", "Illegal MIME-type"}.error().context("start"),
       "Your TV said: Illegal MIME-type (714)"},
      {"server error", NoAnswer{"SetAVTransportURI", 503}.error(),
       "Your TV didn't answer (HTTP 503). It may still be starting up."},
      {"edge of server errors", NoAnswer{"Play", 599}.error(),
       "Your TV didn't answer (HTTP 599). It may still be starting up."},
      {"not found", NoAnswer{"SetAVTransportURI", 404}.error(), "Your TV didn't answer (HTTP 404)."},
      {"above server errors", NoAnswer{"Play", 600}.error(), "Your TV didn't answer (HTTP 600)."},
      {"no way to play", CantPlay{"AVTransport has no controlURL"}.error(),
       "This TV can't play from the network."},
      {"anything else", base::Error("connection refused"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(start_error_words(c.error), c.words) << c.name;
}

}  // namespace
}  // namespace kirova::dlna
