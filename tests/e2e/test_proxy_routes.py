"""The page's proxies decide where the engine's requests really go: real
requests from the real program, through tinyproxy and microsocks, to local
origin servers that record whether a proxy forwarded them (tinyproxy adds
its Via header)."""

import json

import pytest

from page_suite import run_suite, start_suite
from proxy_servers import Microsocks, OriginServer, Tinyproxy
from waits import wait_until

PROXY_VARIABLES = ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                   "no_proxy", "NO_PROXY")


@pytest.fixture
def servers(program):
    """Two origin servers and a tinyproxy; the session has no proxy settings."""
    for name in PROXY_VARIABLES:
        program.env.pop(name, None)
    origins = [OriginServer(), OriginServer()]
    proxy = Tinyproxy(program.root)
    yield origins, proxy
    proxy.close()
    for origin in origins:
        origin.close()


def run_plan(program, steps, *args):
    result = run_suite(program, "proxy_routes", *args, files={"res/plan.json": json.dumps(steps)})
    return result, {int(key.split("_")[1]): value for key, value in result.reports.items()}


def http_proxy(port, **credentials):
    return dict(scheme="http", host="127.0.0.1", port=port, **credentials)


def test_entries_then_the_default_then_the_system_decide_each_origin(program, servers):
    (a, b), proxy = servers
    steps = [
        {"entry": a.url + "/", "proxy": http_proxy(proxy.port)},
        {"fetch": a.url + "/entry"},
        {"fetch": b.url + "/other-origin"},
        {"default": http_proxy(proxy.port)},
        {"fetch": b.url + "/default"},
        # An entry without a scheme is incomplete: it hides the default.
        {"entry": b.url, "proxy": {"host": "127.0.0.1", "port": proxy.port}},
        {"fetch": b.url + "/hidden-default"},
        # A key with a path never matches a connection.
        {"entry": a.url, "proxy": None},
        {"default": None},
        {"entry": a.url + "/path-key", "proxy": http_proxy(proxy.port)},
        {"fetch": a.url + "/path-key"},
    ]
    _, fetched = run_plan(program, steps)
    assert all(value.startswith("ok 200 origin") for value in fetched.values()), fetched
    assert a.request("/entry")["via"] and "tinyproxy" in a.request("/entry")["via"]
    assert b.request("/other-origin")["via"] is None
    assert "tinyproxy" in b.request("/default")["via"]
    assert b.request("/hidden-default")["via"] is None
    assert a.request("/path-key")["via"] is None
    assert "Proxy entry %s/path-key is not an origin" % a.url in program.log()


def test_the_sessions_proxy_variable_decides_without_entries(program, servers):
    (a, _), proxy = servers
    program.env["http_proxy"] = "http://127.0.0.1:%d" % proxy.port
    _, fetched = run_plan(program, [{"fetch": a.url + "/session"}])
    assert fetched[0].startswith("ok 200"), fetched
    assert "tinyproxy" in (a.request("/session")["via"] or "")


def test_a_pac_script_of_the_session_decides_without_entries(program, servers):
    (a, b), proxy = servers
    # The script sees the connection's origin ("http://127.0.0.1:<port>"),
    # never a path.
    script = ("function FindProxyForURL(url, host) {\n"
              "  return url.indexOf(':%d') >= 0 ? 'PROXY 127.0.0.1:%d' : 'DIRECT';\n}\n" % (a.port, proxy.port))
    pac = OriginServer(bodies={"/proxy.pac": script})
    # The session's settings name a PAC script (libproxy reads "pac+" URLs).
    program.env["http_proxy"] = "pac+%s/proxy.pac" % pac.url
    try:
        _, fetched = run_plan(program, [{"fetch": a.url + "/pac"}, {"fetch": b.url + "/pac-direct"}])
    finally:
        pac.close()
    assert all(value.startswith("ok 200") for value in fetched.values()), fetched
    assert "tinyproxy" in (a.request("/pac")["via"] or "")
    assert b.request("/pac-direct")["via"] is None


def test_socks5_without_credentials_carries_requests(program, servers):
    (a, _), _ = servers
    socks = Microsocks()
    steps = [
        {"entry": a.url, "proxy": {"scheme": "socks5", "host": "127.0.0.1", "port": socks.port}},
        {"fetch": a.url + "/socks"},
        {"wait": "socks-stopped"},
        {"fetch": a.url + "/socks-gone"},
    ]
    session = start_suite(program, "proxy_routes", files={"res/plan.json": json.dumps(steps)})
    session.wait_for_report("fetch_1")
    socks.close()
    session.signal("socks-stopped")
    reports = session.finish().reports
    assert reports["fetch_1"] == "ok 200 origin /socks", reports
    # With the proxy gone the origin is not reached: the route was the proxy.
    assert reports["fetch_3"].startswith("error "), reports
    assert [r["path"] for r in a.requests] == ["/socks"]


def test_socks5_credentials_are_not_sent_and_logged_as_the_error(program, servers):
    (a, _), _ = servers
    socks = Microsocks(user="user", password="secret")
    try:
        result, fetched = run_plan(program, [
            {"entry": a.url, "proxy": {"scheme": "socks5", "host": "127.0.0.1", "port": socks.port,
                                       "username": "user", "password": "secret"}},
            {"fetch": a.url + "/socks-auth"},
        ])
    finally:
        socks.close()
    assert fetched[1].startswith("error "), fetched
    assert a.requests == []
    line = "Only Http Proxy Support Authentication. Now The Proxy Issocks5://user:***@127.0.0.1:%d" % socks.port
    assert line in result.log
    assert "secret" not in result.log


def test_a_change_applies_to_the_next_request_to_the_same_origin(program, servers):
    _, proxy = servers
    origin = OriginServer(keep_alive=True)  # its connections would be reused
    try:
        _, fetched = run_plan(program, [
            {"fetch": origin.url + "/direct"},
            {"entry": origin.url, "proxy": http_proxy(proxy.port)},
            {"fetch": origin.url + "/proxied"},
            {"entry": origin.url, "proxy": None},
            {"fetch": origin.url + "/direct-again"},
        ])
    finally:
        origin.close()
    assert all(value.startswith("ok 200") for value in fetched.values()), fetched
    assert origin.request("/direct")["via"] is None
    assert "tinyproxy" in (origin.request("/proxied")["via"] or "")
    assert origin.request("/direct-again")["via"] is None


def test_a_change_for_an_origin_not_connected_leaves_requests_in_flight_alone(program, servers):
    (later, _), proxy = servers
    busy = OriginServer(held=("/slow",))
    steps = [
        {"start": busy.url + "/slow"},
        {"wait": "in-flight"},
        {"entry": later.url, "proxy": http_proxy(proxy.port)},
        {"mark": "entry set"},
        {"wait": "released"},
        {"finish": 0},
        {"fetch": later.url + "/later"},
    ]
    session = start_suite(program, "proxy_routes", files={"res/plan.json": json.dumps(steps)})
    try:
        wait_until(lambda: busy.requests, what="the request in flight")
        session.signal("in-flight")
        session.wait_for_report("mark_3")
        busy.release("/slow")
        session.signal("released")
        reports = session.finish().reports
    finally:
        busy.close()
    assert reports["finish_5"] == "ok 200 origin /slow", reports
    assert reports["fetch_6"] == "ok 200 origin /later", reports
    assert "tinyproxy" in (later.request("/later")["via"] or "")
