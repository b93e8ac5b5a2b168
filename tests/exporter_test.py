#!/usr/bin/python3
"""`telvario exporter` on loopback, on ports the system gives it, scraped as a monitoring
system scrapes it; one group a run:

  config    a file that is not right (not YAML, an unknown key, a time out of range, a family
            that is none, a target, route or URL given twice, a throughput run more often than
            every ten minutes or longer than the component allows, a first start that is no
            time, a URL that is not http (said without its password), a name that does not
            resolve, no file at all), a port in use and an address that is none: each one line,
            naming the file's line where there is one
  metrics   /metrics parses with prometheus_client's parser: histograms, request and reply
            counters per target and family that move, the exporter's own health; /probe
            measures one target a scrape (latency, a route) within the scrape's time-out, and
            refuses a hostile or unknown query with one line; a download probe of a server that
            never answers ends within its time-out, another meanwhile is refused at once, and a
            URL's password shows nowhere; other paths and methods are refused
  reload    a bad file at SIGHUP and at POST /-/reload keeps the configuration in use (its
            counters go on), and says why with the line; a good one is taken, the targets kept
            keeping their counts, a route no longer given ended and its series gone

Measuring needs echo requests: a user outside the ping range (and not root) is told so in one
line, which the metrics and reload groups check instead (and the metrics group what needs no
measuring: the page, and the refusals).

  exporter_test.py TELVARIO config|metrics|reload
"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

from prometheus_client.parser import text_string_to_metric_families

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)
    return condition


def write(path, text):
    """Through a temporary file and a rename, as a configuration manager writes."""
    with open(path + ".new", "w") as file:
        file.write(text)
    os.rename(path + ".new", path)


def may_echo():
    """Whether this process may send echo requests: root, or a group in the ping range."""
    if os.geteuid() == 0:
        return True
    with open("/proc/sys/net/ipv4/ping_group_range") as file:
        low, high = (int(part) for part in file.read().split())
    return any(low <= group <= high for group in [os.getegid(), *os.getgroups()])


def has_ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as probe:
            probe.bind(("::1", 0))
        return True
    except OSError:
        return False


class Exporter:
    """The exporter, running until the block ends; its URL as it printed it."""

    def __init__(self, telvario, *arguments):
        self.process = subprocess.Popen([telvario, "exporter", "--listen", "127.0.0.1:0",
                                         *arguments], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        found = re.search(r"listening on (http://\S+)/$", line)
        if not found:
            self.process.kill()
            raise RuntimeError("the exporter did not start: " + line + self.process.stderr.read())
        self.url = found.group(1)
        self.errors = []
        threading.Thread(target=lambda: self.errors.extend(self.process.stderr),
                         daemon=True).start()
        threading.Thread(target=lambda: self.process.stdout.read(), daemon=True).start()

    def __enter__(self):
        return self

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        return self.process.wait(30)

    def __exit__(self, *_):
        self.stop()


def fetch(url, method="GET", headers=None):
    """Status, content type and body of one request."""
    request = urllib.request.Request(url, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.status, answer.headers.get("Content-Type"), answer.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.headers.get("Content-Type"), error.read().decode()


def scrape(exporter):
    """Every sample of /metrics, by name and labels."""
    status, kind, text = fetch(exporter.url + "/metrics")
    check(status == 200 and kind == "text/plain; version=0.0.4; charset=utf-8",
          "/metrics answers 200 in the text format 0.0.4 (%s, %s)" % (status, kind))
    samples = {}
    families = {}
    for family in text_string_to_metric_families(text):
        families[family.name] = family.type
        for sample in family.samples:
            samples[(sample.name, tuple(sorted(sample.labels.items())))] = sample.value
    return families, samples


def value(samples, name, **labels):
    return samples.get((name, tuple(sorted(labels.items()))))


def wait_for(condition, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


# --- config ------------------------------------------------------------------------------------

BAD_FILES = [
    ("latency: [\n  - target: 127.0.0.1\n", r":\d+: not YAML", "not YAML"),
    ("latency:\n  - target: 127.0.0.1\n    intervall: 1s\n",
     r":3: unknown key 'intervall' in a latency entry", "an unknown key"),
    ("latency:\n  - target: 127.0.0.1\n    interval: 10ms\n",
     r":3: interval: '10ms' is out of range", "an interval too short"),
    ("latency:\n  - target: 127.0.0.1\n    interval: soon\n",
     r":3: interval: 'soon' is not a time", "a time that is none"),
    ("latency:\n  - target: 127.0.0.1\n    family: 5\n",
     r":3: family: '5' is not an address family", "a family that is none"),
    ("latency:\n  - target: 127.0.0.1\n  - target: 127.0.0.1\n    family: 4\n",
     r":3: latency lists '127.0.0.1' twice", "a target given twice"),
    ("throughput:\n  - url: http://127.0.0.1:1/large\n    every: 5m\n",
     r":3: every: '5m' is out of range: from 600s", "throughput more often than every 10 min"),
    ("route:\n  - every: 10m\n", r":2: a route entry names its target", "a route without target"),
    ("route:\n  - target: 127.0.0.1\n  - target: 127.0.0.1\n    family: 4\n",
     r":3: route lists '127.0.0.1' twice", "a route given twice"),
    ("throughput:\n  - url: http://a:pw@127.0.0.1:1/x\n  - url: http://a:pw@127.0.0.1:1/x\n",
     r":3: throughput lists 'http://127.0.0.1:1/x' twice",
     "a URL given twice, said without its password"),
    ("route:\n  - target: 127.0.0.1\n    first: later\n",
     r":3: first: 'later' is not a time", "a route's first start that is no time"),
    ("throughput:\n  - url: http://127.0.0.1:1/large\n    first: -5s\n",
     r":3: first: '-5s' is", "a first start before the start"),
    ("throughput:\n  - url: http://127.0.0.1:1/large\n    duration: 5m\n",
     r":3: duration: '5m' is out of range", "a throughput run longer than the component's most"),
    ("throughput:\n  - url: ftp://who:secret@127.0.0.1/large\n",
     r":2: url: 'ftp://127.0.0.1/large' is not an http",
     "a url that is not http, said without its password"),
    ("latency:\n  - target: 'a b'\n", r":2: target: 'a b' is not a host name", "a hostile target"),
    ("probe_urls:\n  - http://127.0.0.1:1/large\n  - file:///etc/passwd\n",
     r":3: probe_urls: 'file:///etc/passwd' is not an http", "a probe URL that is not http"),
    ("- 127.0.0.1\n", r":1: the file is a mapping", "a list for a file"),
    ("latency:\n" + "".join("  - target: 127.0.%d.%d\n    interval: 100ms\n    family: 4\n"
                             % (i // 250, i % 250 + 1) for i in range(2001)),
     r":2: latency asks for 20010 echo requests a second, more than 20000", "too many a second"),
    ("latency:\n  - target: no-such-target.invalid\n",
     r":2: target 'no-such-target.invalid' does not resolve", "a name that does not resolve"),
]


def config(telvario):
    def run(*arguments):
        return subprocess.run([telvario, "exporter", "--listen", "127.0.0.1:0", *arguments],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60, text=True)

    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "exporter.yaml")
        for text, says, what in BAD_FILES:
            write(path, text)
            done = run("--config", path)
            lines = done.stderr.splitlines()
            check(done.returncode == 1 and len(lines) == 1 and not done.stdout and
                  re.search(re.escape(path) + says, lines[0]),
                  "%s: exit 1, one line (%s)" % (what, " / ".join(lines)))
        done = run("--config", os.path.join(folder, "missing.yaml"))
        check(done.returncode == 1 and done.stderr.strip().endswith(
            "missing.yaml: No such file or directory"), "no file: exit 1, '%s'"
              % done.stderr.strip())
    done = run("--listen", "nowhere")
    check(done.returncode == 2 and "'nowhere' is not ADDR:PORT" in done.stderr,
          "an address that is none: exit 2, '%s'" % done.stderr.splitlines()[0])
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        done = subprocess.run([telvario, "exporter", "--listen", "127.0.0.1:%d" % port],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30,
                              text=True)
        check(done.returncode == 1 and done.stderr.splitlines() ==
              ["telvario: exporter: 127.0.0.1:%d: Address already in use" % port],
              "a port in use: exit 1, one line (%s)" % done.stderr.strip())


# --- metrics -----------------------------------------------------------------------------------

def echo_refused(telvario, path):
    """Where this process may not send echo requests: the exporter says so, in one line."""
    done = subprocess.run([telvario, "exporter", "--listen", "127.0.0.1:0", "--config", path],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30, text=True)
    check(done.returncode == 1 and len(done.stderr.splitlines()) == 1 and
          "may not send ICMP echo requests" in done.stderr,
          "outside the ping range: exit 1, one line (%s)" % done.stderr.strip())


def latency_config(ipv6):
    text = ("buckets: [0.0001, 0.001, 0.01, 0.1]\n"
            "latency:\n"
            "  - target: 127.0.0.1\n"
            "    interval: 100ms\n"
            "  - target: 127.0.0.2\n"
            "    interval: 200ms\n"
            "    packet_size: 1400\n"
            "    buckets: [0.005, 0.05]\n")
    if ipv6:
        text += "  - target: ::1\n    interval: 100ms\n"
    return text


def check_series(samples, target, family, bounds):
    labels = {"target": target, "family": family}
    requests = value(samples, "telvario_echo_requests_total", **labels)
    replies = value(samples, "telvario_echo_replies_total", **labels)
    count = value(samples, "telvario_latency_seconds_count", **labels)
    buckets = [value(samples, "telvario_latency_seconds_bucket", le=le, **labels)
               for le in bounds + ["+Inf"]]
    check(requests is not None and requests >= 5 and requests == replies == count,
          "%s over IPv%s: requests and replies counted, none lost on loopback (%s, %s)"
          % (target, family, requests, replies))
    check(None not in buckets and buckets == sorted(buckets) and buckets[-1] == count,
          "%s: its buckets cumulative at %s, +Inf the count (%s)" % (target, bounds, buckets))
    return requests


def probes(exporter):
    start = time.monotonic()
    status, kind, text = fetch(exporter.url + "/probe?target=127.0.0.1&module=latency",
                               headers={"X-Prometheus-Scrape-Timeout-Seconds": "1.5"})
    took = time.monotonic() - start
    found = {s.name: s.value for f in text_string_to_metric_families(text) for s in f.samples}
    check(status == 200 and found.get("telvario_probe_success") == 1 and
          found.get("telvario_echo_replies_total", 0) >= 1 and took < 1.5,
          "/probe measures 127.0.0.1 within a 1.5 s scrape time-out (%.2f s)" % took)
    start = time.monotonic()
    status, _, text = fetch(exporter.url + "/probe?target=127.0.0.1&module=route",
                            headers={"X-Prometheus-Scrape-Timeout-Seconds": "2.5"})
    took = time.monotonic() - start
    found = {(s.name, tuple(sorted(s.labels.items()))): s.value
             for f in text_string_to_metric_families(text) for s in f.samples}
    hop = (("address", "127.0.0.1"), ("hop", "1"), ("target", "127.0.0.1"))
    check(status == 200 and found.get(("telvario_probe_success", ())) == 1 and
          found.get(("telvario_hop_info", hop)) == 1 and took < 2.5,
          "/probe?module=route: 127.0.0.1 the one hop, within a 2.5 s time-out (%.2f s)" % took)


def transfer_probes(exporter, url):
    """A download from a server that takes the connection and never answers (`url`, which the
    configuration lists): the probe ends within its scrape's time-out, the URL's password
    nowhere in its page; a second download probe meanwhile fails at once, one throughput run
    going on at a time. A URL the configuration does not list is refused before anything is
    sent."""
    unlisted = url.replace("/bytes/1000", "/bytes/2000")
    status, _, text = fetch(exporter.url + "/probe?module=upload&target=" +
                            urllib.parse.quote(unlisted, safe=""))
    check(status == 403 and "the configuration lists" in text and text.count("\n") == 1,
          "/probe?module=upload to a URL the file does not list: 403, one line (%s)" % text.strip())
    query = exporter.url + "/probe?module=download&target=" + urllib.parse.quote(url, safe="")
    answers = {}

    def probe(name, timeout):
        start = time.monotonic()
        answers[name] = fetch(query, headers={"X-Prometheus-Scrape-Timeout-Seconds": timeout})
        answers[name + " took"] = time.monotonic() - start

    first = threading.Thread(target=probe, args=("first", "2.5"))
    first.start()
    time.sleep(0.5)
    probe("second", "2.5")
    first.join()
    status, _, text = answers["first"]
    check(status == 200 and "telvario_probe_success 0" in text and "secret" not in text and
          answers["first took"] < 2.5,
          "/probe?module=download of a server that never answers: success 0 within a 2.5 s "
          "time-out (%.2f s), no password in the page" % answers["first took"])
    status, _, text = answers["second"]
    check(status == 200 and "a throughput run is going on" in text and
          answers["second took"] < 0.5,
          "a second download probe meanwhile: refused at once (%.2f s)" % answers["second took"])


def probe_refusals(exporter):
    for query, says in [("", "target: '' is not a host name"),
                        ("target=a%20b", "is not a host name"),
                        ("target=127.0.0.1&target=127.0.0.2", "target is given once"),
                        ("target=%zz", "malformed %-escape"),
                        ("target=127.0.0.1&module=bogus", "module is one of"),
                        ("target=http://127.0.0.1/&module=route", "is not a host name"),
                        ("target=127.0.0.1&module=download", "is not an http:// or https://"),
                        ("target=ftp://127.0.0.1/&module=upload", "is not an http:// or https://"),
                        ("target=127.0.0.1&family=5", "is not an address family"),
                        ("target=" + "a" * 5000, "longer than 4096 bytes")]:
        status, _, text = fetch(exporter.url + "/probe?" + query)
        check(status == 400 and says in text and text.count("\n") == 1,
              "/probe?%s: 400, '%s'" % (query[:40], text.strip()[:80]))
    status, _, text = fetch(exporter.url + "/probe?target=no-such-target.invalid")
    check(status == 200 and "telvario_probe_success 0" in text and "does not resolve" in text,
          "/probe of a name that does not resolve: success 0, and why")


def refusals(exporter):
    for path, method, code in [("/nowhere", "GET", 404), ("/-/reload", "GET", 405),
                               ("/metrics", "POST", 405)]:
        status, _, _ = fetch(exporter.url + path, method=method)
        check(status == code, "%s %s: %d (%s)" % (method, path, code, status))


def metrics(telvario):
    ipv6 = has_ipv6_loopback()
    with tempfile.TemporaryDirectory() as folder, socket.socket() as silent:
        silent.bind(("127.0.0.1", 0))
        silent.listen()
        silent_url = "http://who:secret@127.0.0.1:%d/bytes/1000" % silent.getsockname()[1]
        probe_urls = "probe_urls:\n  - %s\n" % silent_url
        path = os.path.join(folder, "exporter.yaml")
        write(path, latency_config(ipv6) + probe_urls)
        if not may_echo():
            echo_refused(telvario, path)
            # With nothing to measure it still serves, and refuses what it should.
            write(path, probe_urls)
            with Exporter(telvario, "--config", path) as exporter:
                families, _ = scrape(exporter)
                check(families.get("telvario_latency_seconds") == "histogram",
                      "with no latency to measure, /metrics still parses")
                probe_refusals(exporter)
                transfer_probes(exporter, silent_url)
                refusals(exporter)
            return
        with Exporter(telvario, "--config", path) as exporter:
            time.sleep(1.5)
            families, first = scrape(exporter)
            check(families.get("telvario_latency_seconds") == "histogram",
                  "telvario_latency_seconds is a histogram")
            check(families.get("telvario_echo_requests") == "counter" and
                  families.get("telvario_echo_replies") == "counter",
                  "the request and reply counters are counters")
            versions = [dict(labels).get("version") for (name, labels), got in first.items()
                        if name == "telvario_exporter_build_info" and got == 1]
            check(len(versions) == 1 and re.fullmatch(r"[0-9.]+", versions[0] or ""),
                  "the exporter's version in telvario_exporter_build_info (%s)" % versions)
            check(value(first, "telvario_exporter_config_last_reload_successful") == 1,
                  "its configuration taken")
            before = check_series(first, "127.0.0.1", "4", ["0.0001", "0.001", "0.01", "0.1"])
            check_series(first, "127.0.0.2", "4", ["0.005", "0.05"])
            if ipv6:
                check_series(first, "::1", "6", ["0.0001", "0.001", "0.01", "0.1"])
            time.sleep(1)
            _, second = scrape(exporter)
            after = value(second, "telvario_echo_requests_total", target="127.0.0.1", family="4")
            check(after is not None and after >= before + 5,
                  "a second later, 127.0.0.1's requests moved on (%s, then %s)" % (before, after))
            probes(exporter)
            probe_refusals(exporter)
            transfer_probes(exporter, silent_url)
            refusals(exporter)
        check(exporter.process.returncode == 0, "Ctrl-C stops it, exit 0")


# --- reload ------------------------------------------------------------------------------------

def reload(telvario):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "exporter.yaml")
        good = "latency:\n  - target: 127.0.0.1\n    interval: 100ms\n"
        route = "route:\n  - target: 127.0.0.1\n    first: 0s\n"
        write(path, good + route)
        if not may_echo():
            echo_refused(telvario, path)
            return
        with Exporter(telvario, "--config", path) as exporter:
            time.sleep(0.5)
            write(path, good + "  - target: 127.0.0.2\n    interval: fast\n" + route)
            exporter.process.send_signal(signal.SIGHUP)
            check(wait_for(lambda: any("exporter.yaml:5: interval: 'fast'" in line and
                                       "the configuration before stays" in line
                                       for line in exporter.errors)),
                  "SIGHUP with a bad file: one line with its line and why")
            _, samples = scrape(exporter)
            check(value(samples, "telvario_exporter_config_last_reload_successful") == 0,
                  "and the last reload is counted as refused")
            status, _, text = fetch(exporter.url + "/-/reload", method="POST")
            check(status == 400 and ":5: interval: 'fast' is not a time" in text,
                  "POST /-/reload with it: 400, '%s'" % text.strip())
            before = value(samples, "telvario_echo_requests_total", target="127.0.0.1",
                           family="4")
            time.sleep(0.5)
            _, samples = scrape(exporter)
            kept = value(samples, "telvario_echo_requests_total", target="127.0.0.1", family="4")
            check(before and kept and kept > before and value(
                samples, "telvario_echo_requests_total", target="127.0.0.2", family="4") is None,
                  "the configuration before stays, measuring (%s, then %s)" % (before, kept))
            hop = {"target": "127.0.0.1", "hop": "1", "address": "127.0.0.1"}
            line = 'telvario_hop_info{target="127.0.0.1",hop="1",address="127.0.0.1"} 1'
            check(wait_for(lambda: line in fetch(exporter.url + "/metrics")[2]),
                  "the route, its first start within 0 s, on the page")
            write(path, good + "  - target: 127.0.0.2\n    interval: 100ms\n")
            status, _, text = fetch(exporter.url + "/-/reload", method="POST")
            check(status == 200 and "2 latency series" in text,
                  "POST /-/reload with a good file: 200, '%s'" % text.strip())
            time.sleep(0.5)
            _, samples = scrape(exporter)
            again = value(samples, "telvario_echo_requests_total", target="127.0.0.1", family="4")
            added = value(samples, "telvario_echo_requests_total", target="127.0.0.2", family="4")
            check(again and again >= kept and added,
                  "the new target measured, the kept one's counts kept (%s, then %s; %s)"
                  % (kept, again, added))
            check(value(samples, "telvario_exporter_config_last_reload_successful") == 1,
                  "and the reload counted as taken")
            check(value(samples, "telvario_hop_info", **hop) is None and
                  value(samples, "telvario_exporter_runs_total", kind="route") == 1,
                  "the route no longer given: its series gone, its one run counted")


def main():
    telvario, group = sys.argv[1], sys.argv[2]
    {"config": config, "metrics": metrics, "reload": reload}[group](telvario)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
