// What the client makes of Results records (each kind read into its own struct, a record not of
// its form refused with the reason, figures a failed run did not measure left out, no URL's
// userinfo kept), its report (whole numbers whole, one key a name), its progress line's units,
// its words for result codes, and the axes of its charts.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "chart_axes.h"
#include "percentile.h"
#include "progress_line.h"
#include "report.h"
#include "result_codes.h"
#include "run_results.h"
#include "setting_bounds.h"
#include "url_text.h"

namespace {

using telvario::cli::ReadRunResults;

TEST(CliRecords, EachKindReadsIntoItsOwnStruct) {
  const auto latency = ReadRunResults(
      R"({"measurement": "latency", "host": "h", "peer": "10.0.0.1", "result": 40.5, "sent": 2,
          "received": 1, "loss": 0.5, "median": 40.5, "cancelled": true,
          "samples": [{"sentMs": 0, "rttMs": 40.5}, {"sentMs": 100, "rttMs": null}]})",
      0);
  ASSERT_NE(latency.Latency(), nullptr) << latency.problem;
  EXPECT_EQ(latency.Target(), "h");
  EXPECT_EQ(latency.Latency()->samples.size(), 2u);
  EXPECT_FALSE(latency.Latency()->samples[1].rttMs.has_value());
  EXPECT_DOUBLE_EQ(latency.Latency()->samples[1].t, 0.1);
  EXPECT_FALSE(latency.Latency()->p90.has_value());  // absent: not measured
  EXPECT_TRUE(latency.Outcome()->cancelled);

  const auto download = ReadRunResults(
      R"({"measurement": "download", "url": "http://a/b", "result": 9.5, "bytes": 1000,
          "connections": [{"opened": true, "broke": true, "stalled": true, "endedAt": 1.5}],
          "samples": [{"t": 0.1, "bytes": 10, "connections": [4, 6]}]})",
      0);
  ASSERT_NE(download.Transfer(), nullptr) << download.problem;
  EXPECT_TRUE(download.Transfer()->connections[0].stalled);
  EXPECT_EQ(download.Transfer()->BrokenConnections(), 1);
  EXPECT_EQ(download.Transfer()->samples[0].connections[1], 6);
  EXPECT_FALSE(download.Transfer()->elapsed.has_value());

  const auto other = ReadRunResults(R"({"measurement": "jitterbug", "result": 1})", 0);
  EXPECT_TRUE(other.Readable());
  EXPECT_EQ(other.Outcome(), nullptr);
}

TEST(CliRecords, ARecordNotOfItsFormSaysWhatIsWrong) {
  const struct {
    std::string record;
    const char* problem;
  } cases[] = {
      {R"({"measurement": "download", "result": "fast"})", R"("result" is not a number)"},
      {R"({"measurement": "download", "samples": [{"t": 0.1}]})", "sample 1 of the download"},
      {R"({"measurement": "upload", "samples": [{"t": 1, "bytes": 2, "connections": [4, "x"]}]})",
       "connection 2 of sample 1"},
      {R"({"measurement": "latency", "samples": [{"rttMs": -3}]})", "below 0"},
      {R"({"measurement": "responsiveness", "probes": {"kind": "echo"}})", "is not an array"},
      {R"({"measurement": 7})", R"("measurement" is not text)"},
      {R"([1, 2])", "is not a JSON object"},
      {R"({"measurement": )", "is not JSON (at byte"},
      {"", "is not JSON"},
      {R"({"measurement": "latency", "result": -1e999})", "is not JSON"},
      {std::string("8") + '\0' + R"({"url": "http://u:pw@h"})", "a NUL byte at byte 1"},
  };
  for (const auto& each : cases) {
    const auto run = ReadRunResults(each.record, 0);
    EXPECT_FALSE(run.Readable()) << each.record;
    EXPECT_EQ(run.Outcome(), nullptr) << each.record;
    EXPECT_NE(run.problem.find(each.problem), std::string::npos)
        << each.record << ": " << run.problem;
  }
  // Deeper than any record: refused before it is walked.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_NE(ReadRunResults(deep, 0).problem.find("deeper"), std::string::npos);
}

// The component as it stands still writes zeros for what a failed run did not measure.
TEST(CliRecords, AFailedRunKeepsNoFigureItDidNotMeasure) {
  const auto latency = ReadRunResults(
      R"({"measurement": "latency", "result": -4, "sent": 0, "received": 0, "loss": 0,
          "median": 0, "jitter": 0})",
      0);
  ASSERT_NE(latency.Latency(), nullptr);
  EXPECT_FALSE(latency.Latency()->loss || latency.Latency()->median || latency.Latency()->jitter);
  EXPECT_EQ(latency.Latency()->sent, 0);  // counts are measured
  const auto unanswered = ReadRunResults(
      R"({"measurement": "latency", "result": -1, "sent": 4, "received": 0, "loss": 1})", 0);
  EXPECT_EQ(unanswered.Latency()->loss, 1);

  const auto refused = ReadRunResults(
      R"({"measurement": "responsiveness", "result": -2, "rpm": 81911, "idleLatency": 0.1,
          "loadedLatency": 0.2, "throughput": -2, "bytes": 0, "elapsed": 0,
          "probes": [{"kind": "echo", "phase": "idle", "t": 0, "rttMs": 0.1},
                     {"kind": "echo", "phase": "loaded", "t": 1, "rttMs": 0.2}]})",
      0);
  const auto* run = refused.Responsiveness();
  ASSERT_NE(run, nullptr) << refused.problem;
  EXPECT_FALSE(run->rpm || run->loadedLatency || run->throughput || run->load.bytes);
  EXPECT_EQ(run->idleLatency, 0.1);  // measured before the load

  const auto halfLoad = ReadRunResults(
      R"({"measurement": "responsiveness", "result": 900, "rpm": 900, "upload": true,
          "streams": 2, "connections": [{"opened": true}, {"opened": true},
          {"opened": false, "failure": "the server answered with status 405"},
          {"opened": false}]})",
      0);
  ASSERT_NE(halfLoad.Responsiveness(), nullptr) << halfLoad.problem;
  EXPECT_EQ(halfLoad.Responsiveness()->uploadFailure,
            "no upload connection was opened (the server answered with status 405)");
  EXPECT_TRUE(halfLoad.Responsiveness()->downloadFailure.empty());
  EXPECT_FALSE(halfLoad.Succeeded());
}

TEST(CliRecords, NoUrlKeepsItsUserinfo) {
  using telvario::cli::WithoutUserinfo;
  EXPECT_EQ(WithoutUserinfo("http://user:secret@host:8080/x?a=b@c"), "http://host:8080/x?a=b@c");
  EXPECT_EQ(WithoutUserinfo("from https://a@b@host/ and ftp://u@h"),
            "from https://host/ and ftp://h");
  EXPECT_EQ(WithoutUserinfo("http://host/path@x"), "http://host/path@x");
  EXPECT_EQ(WithoutUserinfo("no url: user@host"), "no url: user@host");
  EXPECT_EQ(WithoutUserinfo("://@"), "://");
  const auto run = ReadRunResults(
      R"({"measurement": "upload", "url": "http://u:pw@h/up", "result": -2,
          "failure": "http://u:pw@h/up refused", "http://k:ey@h": 1})",
      0);
  EXPECT_EQ(run.Target(), "http://h/up");
  EXPECT_EQ(run.Outcome()->failure, "http://h/up refused");
  EXPECT_EQ(run.record.find("pw"), std::string::npos) << run.record;
  EXPECT_EQ(run.record.find("ey@"), std::string::npos) << run.record;
}

TEST(CliReport, WholeNumbersStayWholeAndANameStandsOnce) {
  telvario::cli::Report section;
  section.Add("DownloadBytes", 3325080241.0);
  section.Add("Rate", 941.1234567891);
  section.Add("Latency", std::optional<double>());  // not measured: left out
  section.AddFailure("DownloadFailure", "why \"quoted\"");
  telvario::cli::Report report;
  report.Add("Name", "\xff");
  report.Add("Throughput", section);
  EXPECT_TRUE(report.Failed());
  EXPECT_EQ(
      report.Json(),
      "{\"Name\": \"\xEF\xBF\xBD\", \"Throughput\": {\"DownloadBytes\": 3325080241, \"Rate\": "
      "941.123457, \"DownloadFailure\": \"why \\\"quoted\\\"\"}}\n");
  EXPECT_EQ(section.Text(),
            "DownloadBytes    3325080241\nRate             941.123457\n"
            "DownloadFailure  why \"quoted\"\n");
  EXPECT_THROW(report.Add("Name", 1LL), std::logic_error);

  // Lists: texts, and groups numbered from 1 as text.
  telvario::cli::Report hop;
  hop.Add("Addresses", std::vector<std::string>{"10.0.0.1", "10.0.0.2"});
  telvario::cli::Report route;
  route.Add("Hops", std::vector<telvario::cli::Report>{hop});
  EXPECT_EQ(route.Json(), "{\"Hops\": [{\"Addresses\": [\"10.0.0.1\", \"10.0.0.2\"]}]}\n");
  EXPECT_EQ(route.Text(), "Hops\n  1\n    Addresses  10.0.0.1, 10.0.0.2\n");
}

TEST(CliProgressLine, EachPhaseShowsItsOwnUnit) {
  using telvario::cli::ProgressLine;
  EXPECT_EQ(ProgressLine("download", 0.42, 941), "download  42%  941 Mbit/s");
  EXPECT_EQ(ProgressLine("upload", 1, 12.5), "upload   100%  12.5 Mbit/s");
  for (const char* phase : {"latency", "idle", "loaded", "route"}) {
    EXPECT_NE(ProgressLine(phase, 0.5, 20.25).find("20.2 ms"), std::string::npos) << phase;
  }
  EXPECT_EQ(ProgressLine("startup", 0.5, 81911), "startup   50%  -");
  EXPECT_EQ(ProgressLine("idle\n", NAN, -1), "idle?      0%  -");
}

TEST(CliWords, ResultCodesAndBoundsHaveOnePlace) {
  using telvario::cli::Measured;
  EXPECT_STREQ(telvario::cli::ResultCodeText(Measured::Throughput, -4),
               "ThroughputAllBroke: every connection broke before the rate settled");
  EXPECT_EQ(telvario::cli::ResultCodeText(Measured::Throughput, -5), nullptr);
  EXPECT_EQ(telvario::cli::ResultCodeText(Measured::Echo, 0), nullptr);
  EXPECT_EQ(telvario::cli::kStreamsBounds.Help(), "(1..32; 4 unless given)");
  EXPECT_EQ(telvario::cli::kDurationBounds.Range(), "takes 2 to 60 seconds");
  EXPECT_EQ(telvario::cli::kPacketSizeBounds.Help(), "(8..1500; other values give 32)");
}

TEST(NearestRank, TheSmallestValueWithThatShareAtOrBelowIt) {
  EXPECT_EQ(telvario::NearestRank({1, 2, 3, 4, 5}, 50), 3);
  EXPECT_EQ(telvario::NearestRank({1, 2, 3, 4, 5}, 90), 5);
  EXPECT_EQ(telvario::NearestRank({1, 2, 3, 4, 5}, 0), 1);
  EXPECT_EQ(telvario::NearestRank({1, 2, 3, 4, 5}, 250), 5);
  EXPECT_EQ(telvario::NearestRank({1, 2, 3, 4, 5}, std::nan("")), 1);
  EXPECT_EQ(telvario::NearestRank({}, 50), 0);
}

// Ranges rounded out to whole steps of 1, 2 or 5, never a step past the data.
TEST(ChartAxes, RangesEndAtTheNextTick) {
  const telvario::cli::Axis axis = telvario::cli::NiceAxis(0, 0.14);
  EXPECT_DOUBLE_EQ(axis.step, 0.02);
  EXPECT_DOUBLE_EQ(axis.max, 0.14);
  EXPECT_EQ(axis.ticks.size(), 8u);
  EXPECT_DOUBLE_EQ(telvario::cli::NiceAxis(0, 17408.1).max, 20000);
  EXPECT_EQ(telvario::cli::TickText(0.06, 0.02), "0.06");
  const telvario::cli::Axis empty = telvario::cli::NiceAxis(0, 0);
  EXPECT_DOUBLE_EQ(empty.max, 1);
  const telvario::cli::Axis huge = telvario::cli::NiceAxis(-1e308, 1e308);
  EXPECT_FALSE(huge.ticks.empty());
}

}  // namespace
