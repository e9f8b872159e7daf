// Reading device descriptions and sending SOAP actions, against a loopback fake renderer.
#include "dlna/device.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "dlna/actions.h"
#include "dlna/errors.h"
#include "dlna/xml.h"
#include "fake_server.h"

namespace kirova::dlna {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::http_answer;
using testing::Request;

// Runs Device and the actions built on it against a FakeHttpServer on loopback. description() and
// service() assemble the XML, describing() serves it, and Device::fetch turns it into a Device or
// an error whose kind and text are compared. For actions, FakeRenderer answers both the
// description GET and the SOAP POSTs, so a test fills its answers, gets a Device from it, calls
// the action and then looks at the recorded request. The UDN that description() writes is padded
// with whitespace and holds an escaped ampersand, to show how it is read.
std::string description(std::string_view name_element, std::string_view services) {
  return fmt::format(
      "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
      "<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>{}"
      "<UDN>\n  uuid:5d1f&amp;a  \n</UDN><serviceList>{}</serviceList></device></root>",
      name_element, services);
}

// Writes serviceType before controlURL, an order that matters: the controlURL taken is the first
// one after the AVTransport type. Both arguments go in unescaped.
std::string service(std::string_view type, std::string_view control) {
  return fmt::format("<service><serviceType>{}</serviceType><controlURL>{}</controlURL></service>", type,
                     control);
}

// Stands in the tests for a service that is not AVTransport, so a description with it alone cannot
// play.
const std::string kRendering = "urn:schemas-upnp-org:service:RenderingControl:1";

// Serves one description at any path.
FakeHttpServer describing(std::string body, int status = 200) {
  // The lambda copies body and status, so they last as long as the server. Returning the temporary
  // directly builds it in the caller's variable, which its threads need because they hold its this
  // pointer.
  return FakeHttpServer([=](const Request&) { return testing::Answer(http_answer(status, body)); });
}

TEST(AbsoluteControlUrl, TakesRelativePathsFromTheRootOfTheHost) {
  struct Case {
    const char* control;
    const char* expected;
  };
  // The host part ends at the first slash after the scheme, and exactly one slash joins it to the
  // control path: //double gives /double and an empty path gives /. Text beginning with http is
  // passed through unchanged, even httpish.
  const Case cases[] = {
      {"/upnp/control/rendertransport1", "http://192.0.2.1:49494/upnp/control/rendertransport1"},
      {"upnp/control", "http://192.0.2.1:49494/upnp/control"},  // never the description's folder
      {"//double", "http://192.0.2.1:49494/double"},
      {"", "http://192.0.2.1:49494/"},
      {"http://192.0.2.7:1/ctl", "http://192.0.2.7:1/ctl"},
      {"httpish", "httpish"},  // only the four letters count
  };
  for (const auto& c : cases) {
    EXPECT_EQ(absolute_control_url("http://192.0.2.1:49494/dev/desc/description.xml", c.control), c.expected)
        << c.control;
  }
  EXPECT_EQ(absolute_control_url("http://192.0.2.1", "/ctl"), "http://192.0.2.1/ctl");
}

TEST(DeviceFetch, ReadsTheDescription) {
  auto server = describing(
      description("<friendlyName>Living &amp; Room</friendlyName>",
                  service(kRendering, "/rc") + service(std::string(kAvTransport), "/upnp/control/av")));
  auto url = server.url("/dev/description.xml");
  auto device = Device::fetch(url, 2s);
  ASSERT_TRUE(device) << device.error().to_string();
  EXPECT_EQ(device->friendly_name, "Living & Room");
  // The whitespace around the UDN is trimmed but its escaped ampersand stays as sent, while the
  // friendly name above is unescaped.
  EXPECT_EQ(device->udn, "uuid:5d1f&amp;a");
  EXPECT_EQ(device->description_url, url);
  EXPECT_EQ(device->control_url, server.url("/upnp/control/av"));
  EXPECT_EQ(device->ip.to_string(), "127.0.0.1");
  EXPECT_EQ(server.requests().at(0).method, "GET");
  EXPECT_EQ(server.requests().at(0).target, "/dev/description.xml");
}

TEST(DeviceFetch, DescriptionsThatCannotPlay) {
  auto av = std::string(kAvTransport);
  struct Case {
    const char* name;
    std::string body;
    int status;
    // When set, the error must carry a CantPlay with exactly this text and no context in front;
    // when empty, the error field holds the expected ending.
    std::optional<std::string> cant_play;  // else a plain error ending so
    std::string error;
  };
  const Case cases[] = {
      {"no AVTransport", description("<friendlyName>Speaker</friendlyName>", service(kRendering, "/rc")), 200,
       "Speaker has no AVTransport service", ""},
      {"no name, no AVTransport", description("", ""), 200, "TV at 127.0.0.1 has no AVTransport service", ""},
      {"error page", "<html>Not Found</html>", 404, "TV at 127.0.0.1 has no AVTransport service", ""},
      {"no controlURL after the service type",
       description("",
                   "<service><controlURL>/av</controlURL><serviceType>" + av + "</serviceType></service>"),
       200, "AVTransport has no controlURL", ""},
      {"control URL on another host", description("", service(av, "http://127.0.0.2:9/ctl")), 200,
       std::nullopt, "is not on the description's host"},
      {"control URL not plain HTTP", description("", service(av, "https://127.0.0.1/ctl")), 200, std::nullopt,
       "is not on the description's host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The status is passed on too: the 404 page is still read as a description, so it fails for
    // lack of AVTransport and not as an HTTP error.
    auto server = describing(c.body, c.status);
    auto device = Device::fetch(server.url("/d.xml"), 2s);
    ASSERT_FALSE(device);
    if (c.cant_play) {
      EXPECT_EQ(find_cant_play(device.error()), CantPlay{*c.cant_play});
      EXPECT_EQ(device.error().to_string(), *c.cant_play);
    } else {
      // A control URL elsewhere is a plain error, so callers can tell it from a TV that cannot
      // play.
      EXPECT_EQ(find_cant_play(device.error()), std::nullopt);
      EXPECT_TRUE(device.error().to_string().ends_with(c.error)) << device.error().to_string();
    }
  }
}

// Later versions of the service keep every version-1 action; the first AVTransport type with a version
// from 1 up names the service, and the exact version-1 text is found wherever it stands, as it always was.
TEST(DeviceFetch, AcceptsAvTransportAtAnyVersionFromOne) {
  const std::string prefix(kAvTransportPrefix);
  struct Case {
    const char* name;
    std::string services;
    std::optional<std::string> type;  // none: turned down as having no AVTransport service
    std::string control;
  };
  // A version counts when it is one to nine digits and does not begin with 0, so 123456789 passes
  // and 1234567890 and 02 do not. With 1.5 the digits end at the dot, leaving version 1. In the
  // last row the version-1 text stands in an SCPDURL, so the next controlURL after it is /rc, from
  // the other service.
  const Case cases[] = {
      {"version 1", service(kRendering, "/rc") + service(prefix + "1", "/av"), prefix + "1", "/av"},
      {"version 2", service(prefix + "2", "/av2"), prefix + "2", "/av2"},
      {"version 12", service(prefix + "12", "/av"), prefix + "12", "/av"},
      {"the first counts", service(prefix + "3", "/three") + service(prefix + "1", "/one"), prefix + "3",
       "/three"},
      {"no version 0", service(prefix + "0", "/zero") + service(prefix + "2", "/two"), prefix + "2", "/two"},
      {"no leading zero", service(prefix + "02", "/av"), std::nullopt, ""},
      {"no version", service(prefix, "/av") + service(prefix + "x", "/x"), std::nullopt, ""},
      {"too many digits", service(prefix + "1234567890", "/av"), std::nullopt, ""},
      {"nine digits", service(prefix + "123456789", "/av"), prefix + "123456789", "/av"},
      {"only the digits", service(prefix + "1.5", "/av"), prefix + "1", "/av"},
      {"another service's type", service("urn:schemas-upnp-org:service:AVTransports:2", "/av"), std::nullopt,
       ""},
      {"outside a serviceType element", "<SCPDURL>" + prefix + "1</SCPDURL>" + service(kRendering, "/rc"),
       prefix + "1", "/rc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = describing(description("<friendlyName>Den</friendlyName>", c.services));
    auto device = Device::fetch(server.url("/d.xml"), 2s);
    if (!c.type) {
      ASSERT_FALSE(device);
      EXPECT_EQ(find_cant_play(device.error()), CantPlay{"Den has no AVTransport service"});
      continue;
    }
    ASSERT_TRUE(device) << device.error().to_string();
    EXPECT_EQ(device->service_type, *c.type);
    EXPECT_EQ(device->control_url, server.url(c.control));
  }
}

TEST(DeviceFetch, GivesTheNameOfADescriptionItTurnsDown) {
  auto speaker = describing(description("<friendlyName>Speaker</friendlyName>", service(kRendering, "/rc")));
  // A marker value shows whether fetch wrote to name: it is filled in even when the description is
  // refused.
  std::string name = "unset";
  EXPECT_FALSE(Device::fetch(speaker.url("/d.xml"), 2s, &name));
  EXPECT_EQ(name, "Speaker");

  // An empty answer makes the server close the connection without sending a byte, so there is no
  // description to take a name from.
  FakeHttpServer gone([](const Request&) { return testing::Answer(""); });
  name = "unset";
  EXPECT_FALSE(Device::fetch(gone.url("/d.xml"), 2s, &name));
  EXPECT_EQ(name, "unset");  // nothing was read
}

TEST(DeviceFetch, ControlUrlAfterTheServiceTypeCounts) {
  // The AVTransport block lists its controlURL first, so the next service's is taken.
  auto av = std::string(kAvTransport);
  auto server = describing(description("", "<service><controlURL>/av</controlURL><serviceType>" + av +
                                               "</serviceType></service>" + service(kRendering, "/rc")));
  auto device = Device::fetch(server.url("/d.xml"), 2s);
  ASSERT_TRUE(device) << device.error().to_string();
  EXPECT_EQ(device->control_url, server.url("/rc"));
  EXPECT_EQ(device->friendly_name, "TV at 127.0.0.1") << "a set without a name is told by its address";

  auto same_host = describing(description("", service(av, fmt::format("http://127.0.0.1:1/abs"))));
  auto absolute = Device::fetch(same_host.url("/d.xml"), 2s);
  ASSERT_TRUE(absolute) << absolute.error().to_string();
  EXPECT_EQ(absolute->control_url, "http://127.0.0.1:1/abs");  // another port of the same host is fine
}

TEST(DeviceFetch, ReadsADescriptionAtAnIpv6Literal) {
  const auto on_loopback6 = [](std::string control) {
    // Held by pointer so that construction can happen inside the try below while the server lives
    // on after it. The constructor throws when ::1 cannot be bound.
    return std::make_unique<FakeHttpServer>(
        [control](const Request&) {
          return http_answer(200, description("<friendlyName>Den</friendlyName>",
                                              service(std::string(kAvTransport), control)));
        },
        "::1");
  };
  std::unique_ptr<FakeHttpServer> server;
  try {
    server = on_loopback6("/upnp/control/av");
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  const std::string url = fmt::format("http://[::1]:{}/dev/description.xml", server->port());
  auto device = Device::fetch(url, 2s);
  ASSERT_TRUE(device) << device.error().to_string();
  EXPECT_EQ(device->friendly_name, "Den");
  EXPECT_EQ(device->ip.to_string(), "::1");
  EXPECT_EQ(device->control_url, server->url("/upnp/control/av"));
  EXPECT_EQ(server->requests().at(0).target, "/dev/description.xml");

  // The control URL is held to the description's address in this family too.
  auto other = on_loopback6("http://[::2]:9/ctl");
  auto refused = Device::fetch(other->url("/d.xml"), 2s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "AVTransport controlURL \"http://[::2]:9/ctl\" is not on the description's host");
}

TEST(DeviceFetch, RefusesHostNamesWithoutAsking) {
  auto server = describing(description("", service(std::string(kAvTransport), "/av")));
  // localhost would normally reach this very server, so the empty request list shows the name was
  // turned down before a request was sent.
  auto device = Device::fetch(fmt::format("http://localhost:{}/d.xml", server.port()), 2s);
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().to_string(), "\"localhost\" is not an IP address");
  EXPECT_TRUE(server.requests().empty());
}

TEST(DeviceFetch, TransportFailuresAreErrors) {
  FakeHttpServer silent([](const Request&) { return testing::silence(); });
  auto start = std::chrono::steady_clock::now();
  auto device = Device::fetch(silent.url("/d.xml"), 300ms);
  ASSERT_FALSE(device);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5min);  // the server never answers: only a hang
  EXPECT_EQ(device.error().to_string(), "GET " + silent.url("/d.xml") + ": timed out");

  // 2 << 20 is 2097152 bytes, twice the 1048576 allowed.
  FakeHttpServer huge(
      [](const Request&) { return testing::Answer(http_answer(200, std::string(2 << 20, ' '))); });
  auto too_big = Device::fetch(huge.url("/d.xml"), 5s);
  ASSERT_FALSE(too_big);
  EXPECT_TRUE(too_big.error().to_string().ends_with("answer body is over 1048576 bytes"));
}

// A renderer that answers each action from a table and records the requests.
struct FakeRenderer {
  // Both this map and type are declared before server: its threads use them through this, so they
  // must be built first and destroyed last. Fill them before the first request, since the handler
  // reads them without a lock.
  std::map<std::string, testing::Answer> answers;  // by action name
  std::string type{kAvTransport};                  // the AVTransport type it describes
  FakeHttpServer server{[this](const Request& request) -> testing::Answer {
    // Any GET gets the description, whatever its path; the /ctl in it is where the POSTs then go.
    if (request.method == "GET") return http_answer(200, description("", service(type, "/ctl")));
    for (const auto& [action, answer] : answers) {
      // The # and the closing quote enclose the whole action name as it stands in the SOAPACTION
      // header, so a name does not match as part of a longer one.
      if (request.head.find("#" + action + "\"") != std::string::npos) return answer;
    }
    // An action missing from the table fails with status 500, so an unexpected call cannot pass
    // for a success.
    return http_answer(500, "");
  }};

  // Sends a fresh GET on each call, so type must be set before it, and the GET is recorded ahead
  // of the actions.
  Device device() {
    auto fetched = Device::fetch(server.url("/d.xml"), 2s);
    EXPECT_TRUE(fetched);
    return *fetched;
  }
  // The server records a request before it answers, so after an answered action this is that
  // action's request. It needs at least one recorded request, as back() on an empty vector is
  // undefined.
  Request last() { return server.requests().back(); }
};

TEST(Soap, SendsTheEnvelopeAndHeaders) {
  FakeRenderer renderer;
  renderer.answers.emplace("Pause", http_answer(200, "<ok/>"));
  auto device = renderer.device();
  // The second value holds a less-than sign, an ampersand and quotes, and the body below must show
  // them escaped, with the arguments in the order given here.
  auto body = device.soap("Pause", {{"InstanceID", "0"}, {"Note", "a<b & \"c\""}}, 2s);
  ASSERT_TRUE(body) << body.error().to_string();
  EXPECT_EQ(*body, "<ok/>");
  auto request = renderer.last();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/ctl");
  EXPECT_EQ(request.body,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
            "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:Pause "
            "xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"><InstanceID>0</InstanceID>"
            "<Note>a&lt;b &amp; &quot;c&quot;</Note></u:Pause></s:Body></s:Envelope>");
  // The leading line break ties each match to the start of a header line. The recorded head stops
  // before the blank line, so the trailing break also means another header follows both of these.
  auto type = request.head.find("\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n");
  auto action = request.head.find("\r\nSOAPACTION: \"urn:schemas-upnp-org:service:AVTransport:1#Pause\"\r\n");
  ASSERT_NE(type, std::string::npos) << request.head;
  ASSERT_NE(action, std::string::npos) << request.head;
  EXPECT_LT(type, action);
}

// Each action goes to the service as it described itself: its type in the header and the namespace.
TEST(Soap, SpeaksTheVersionTheRendererDescribed) {
  FakeRenderer renderer;
  renderer.type = std::string(kAvTransportPrefix) + "2";
  renderer.answers.emplace("Stop", http_answer(200, ""));
  auto device = renderer.device();
  ASSERT_TRUE(stop(device));
  auto request = renderer.last();
  EXPECT_EQ(request.body,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
            "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:Stop "
            "xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:2\"><InstanceID>0</InstanceID></u:Stop>"
            "</s:Body></s:Envelope>");
  EXPECT_NE(request.head.find("\r\nSOAPACTION: \"urn:schemas-upnp-org:service:AVTransport:2#Stop\"\r\n"),
            std::string::npos)
      << request.head;
}

TEST(Soap, ErrorStatusesBecomeRefusedOrNoAnswer) {
  const std::string fault =
      "<s:Envelope><s:Body><s:Fault><detail><UPnPError><errorCode> 714 </errorCode>"
      "<errorDescription>Illegal &amp; "
      "MIME</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
  struct Case {
    const char* name;
    std::string answer;
    std::optional<Refused> refused;
    std::optional<NoAnswer> no_answer;
  };
  // An errorCode in the body makes it a Refused under 500 and 400 alike; without one the status
  // alone makes a NoAnswer. The fields are kept raw, so 714 keeps its spaces and the description
  // its escaped ampersand. The 302 is reported as it is and not followed.
  const Case cases[] = {
      {"fault", http_answer(500, fault), Refused{"Play", " 714 ", "Illegal &amp; MIME"}, std::nullopt},
      {"fault without description", http_answer(500, "<errorCode>701</errorCode>"),
       Refused{"Play", "701", ""}, std::nullopt},
      {"fault under another status", http_answer(400, "<errorCode>402</errorCode>"),
       Refused{"Play", "402", ""}, std::nullopt},
      {"bare error status", http_answer(503, "busy"), std::nullopt, NoAnswer{"Play", 503}},
      {"redirect", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.2/\r\nContent-Length: 0\r\n\r\n",
       std::nullopt, NoAnswer{"Play", 302}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRenderer renderer;
    renderer.answers.emplace("Play", c.answer);
    auto result = play(renderer.device());
    ASSERT_FALSE(result);
    // Both lookups are compared in each row, so an error may be one kind or the other but not
    // both.
    EXPECT_EQ(find_refused(result.error()), c.refused);
    EXPECT_EQ(find_no_answer(result.error()), c.no_answer);
  }
  // A 2xx answer is never searched for a fault.
  FakeRenderer renderer;
  renderer.answers.emplace("Play", http_answer(200, fault));
  EXPECT_TRUE(play(renderer.device()));
}

TEST(Soap, TimesOutAndBoundsTheAnswer) {
  FakeRenderer renderer;
  renderer.answers.emplace("GetTransportInfo", testing::silence());
  // One byte past the limit, so 1048577 bytes must already be refused.
  renderer.answers.emplace("GetMediaInfo", http_answer(200, std::string(HttpClient::kMaxBody + 1, 'x')));
  auto device = renderer.device();
  auto start = std::chrono::steady_clock::now();
  auto state = device.soap("GetTransportInfo", {{"InstanceID", "0"}}, 1s);
  ASSERT_FALSE(state);
  // Compares the cause alone, without the text that to_string() may put in front, as in the GET
  // error above.
  EXPECT_EQ(state.error().cause(), "timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5min);  // the renderer never answers: only a hang
  auto media = get_media_info(device);
  ASSERT_FALSE(media);
  EXPECT_EQ(media.error().cause(), "answer body is over 1048576 bytes");
}

TEST(Actions, SendTheirArgumentsAndReadTheirAnswers) {
  FakeRenderer renderer;
  for (const char* action : {"SetAVTransportURI", "Play", "Stop"})
    renderer.answers.emplace(action, http_answer(200, ""));
  auto device = renderer.device();

  const std::string url = "http://192.0.2.2:49152/live.ts?a=1&b=2";
  ASSERT_TRUE(set_av_transport_uri(device, url, kStreamTitle, kStreamMime, kDlnaField));
  // The metadata expected around the URL. The ampersand in the URL is escaped once here, and the
  // whole text is escaped again when it becomes CurrentURIMetaData.
  const std::string didl =
      "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">"
      "<item id=\"0\" parentID=\"-1\" restricted=\"1\"><dc:title>Agent Dashboard</dc:title>"
      "<upnp:class>object.item.videoItem</upnp:class><res protocolInfo=\"http-get:*:video/mpeg:"
      "DLNA.ORG_OP=00;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000\">"
      "http://192.0.2.2:49152/live.ts?a=1&amp;b=2</res></item></DIDL-Lite>";
  EXPECT_EQ(didl_lite(url, kStreamTitle, kStreamMime, kDlnaField), didl);
  // The length adds up as 15 for the OP part, 14 for the CI part, 15 for the FLAGS name and 32
  // digits, which makes 76.
  EXPECT_EQ(kDlnaField.size(), 76u);
  auto body = renderer.last().body;
  EXPECT_NE(
      body.find(
          "<InstanceID>0</InstanceID><CurrentURI>http://192.0.2.2:49152/live.ts?a=1&amp;b=2</CurrentURI>"
          "<CurrentURIMetaData>" +
          xml_escape(didl) + "</CurrentURIMetaData></u:SetAVTransportURI>"),
      std::string::npos)
      << body;
  // The title and URL inside the metadata arrive escaped twice.
  EXPECT_NE(didl_lite("u", "A&B", "m", "f").find("<dc:title>A&amp;B</dc:title>"), std::string::npos);
  // In the DIDL text a=1&b=2 reads a=1&amp;b=2, and the envelope escapes that ampersand once more.
  EXPECT_NE(body.find("a=1&amp;amp;b=2"), std::string::npos);

  ASSERT_TRUE(play(device));
  // play() sends a Speed of 1 after the InstanceID, and the match runs to the closing tag, so
  // nothing may follow it.
  EXPECT_NE(renderer.last().body.find("<InstanceID>0</InstanceID><Speed>1</Speed></u:Play>"),
            std::string::npos);
  ASSERT_TRUE(stop(device));
  EXPECT_NE(renderer.last().body.find("<u:Stop xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
                                      "<InstanceID>0</InstanceID></u:Stop>"),
            std::string::npos);
}

TEST(Actions, StateAndUriFromTheAnswers) {
  struct Case {
    const char* name;
    std::string transport;
    std::string media;
    std::string state;
    std::string uri;
  };
  // An element that is missing gives ? for the state and an empty URI, and an empty CurrentURI
  // gives the same empty URI. The state keeps its leading space, while the URI is unescaped.
  const Case cases[] = {
      {"both named", "<CurrentTransportState>PLAYING</CurrentTransportState>",
       "<CurrentURI>http://h:1/live.ts?a=1&amp;b=2</CurrentURI>", "PLAYING", "http://h:1/live.ts?a=1&b=2"},
      {"kept as sent", "<CurrentTransportState> STOPPED</CurrentTransportState>", "<CurrentURI></CurrentURI>",
       " STOPPED", ""},
      {"neither named", "<nothing/>", "<nothing/>", "?", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRenderer renderer;
    renderer.answers.emplace("GetTransportInfo", http_answer(200, c.transport));
    renderer.answers.emplace("GetMediaInfo", http_answer(200, c.media));
    auto device = renderer.device();
    EXPECT_EQ(get_transport_info(device), c.state);
    EXPECT_EQ(get_media_info(device), c.uri);
  }
}

}  // namespace
}  // namespace kirova::dlna
