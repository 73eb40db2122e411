#!/usr/bin/env python3
"""Each vantoctl subcommand on its own, against vanto-sim and a base directory laid out
by `vantoctl init --sim`, read through --json: sign-in in its three ways and sign-out,
the catalogue queries, a server's nodes in batch order with a filter, the node cache,
and a non-interactive speed test. One process per command, as a script would run them.

usage: commands_test.py VANTOCTL VANTO_SIM
"""
import math
import os
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vantoctl_env import SimulatedService  # noqa: E402


def sms_code(env, phone, timeout=5):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for line in reversed(env.sim_lines()):
            if line.get("sms", {}).get("phone") == phone:
                return line["sms"]["code"]
        time.sleep(0.05)
    raise AssertionError(f"vanto-sim printed no SMS code for {phone}")


def check_login(env):
    d = ["--dir", env.base]
    user = env.run("login", *d, "--token", "cred-10001", json_output=True)
    assert user["user_id"] == "10001" and user["signed_in_with"] == "token", user
    assert "token" not in user, "the session token must not be shown"
    # A new process signs in with the session the last one kept.
    user = env.run("login", *d, "--auto", json_output=True)
    assert user["user_id"] == "10001" and user["signed_in_with"] == "kept session", user
    # A refused credential: the kernel's text, a failing exit.
    refused = env.run("login", *d, "--token", "cred-10003", check=False)
    assert refused.returncode != 0 and "用户登录信息失效" in refused.stderr, refused.stderr
    # Phone: the code is sent, read from the simulated phone, then exchanged.
    sent = env.run("login", *d, "--phone", "13800000002", json_output=True)
    assert sent == {"code_sent": "13800000002"}, sent
    code = sms_code(env, "13800000002")
    wrong = env.run("login", *d, "--phone", "13800000002", "--code", "000000", check=False)
    assert wrong.returncode != 0 and "执行手机登录失败" in wrong.stderr, wrong.stderr
    user = env.run("login", *d, "--phone", "13800000002", "--code", code, json_output=True)
    assert user["user_id"] == "10002" and user["signed_in_with"] == "phone code", user
    # Signing out clears the kept session.
    assert env.run("login", *d, "--logout", json_output=True) == {"signed_out": True}
    after = env.run("login", *d, "--auto", check=False)
    assert after.returncode != 0 and "用户账号格式错误" in after.stderr, after.stderr
    env.run("login", *d, "--token", "cred-10001")


def check_games(env):
    d = ["--dir", env.base]
    categories = env.run("games", "categories", *d, json_output=True)
    assert categories and all(c["subcategories"] for c in categories), categories
    first = categories[0]
    sub = next(s for s in first["subcategories"] if s["games"] > 0)
    games = env.run("games", "categories", *d, "--category", str(first["id"]), "--sub",
                    str(sub["id"]), json_output=True)
    assert len(games) == sub["games"], (len(games), sub)

    listed = env.run("games", "list", *d, json_output=True)
    assert listed and all(g["id"] > 0 and g["name"] for g in listed), listed
    target = listed[0]
    found = env.run("games", "search", target["name"][:2], *d, json_output=True)
    assert target["id"] in [g["id"] for g in found], (target, found)
    assert all(target["name"][:2] in g["name"] for g in found), found
    assert env.run("games", "search", "no-such-game-zz", *d, json_output=True) == []

    detail = env.run("games", "show", str(target["id"]), *d, json_output=True)
    assert detail["id"] == target["id"] and detail["name"] == target["name"], detail
    assert detail["areas"] and all(a["servers"] for a in detail["areas"]), detail
    unknown = env.run("games", "show", "999999", *d, check=False)
    assert unknown.returncode != 0 and "调用游戏详情接口失败" in unknown.stderr, unknown.stderr
    # Tables go to a pipe without colours.
    table = env.run("games", "list", *d)
    assert "\x1b[" not in table.stdout and target["name"] in table.stdout


def check_nodes(env, game):
    d = ["--dir", env.base, "--game", str(game)]
    listing = env.run("nodes", *d, json_output=True)
    nodes = listing["nodes"]
    assert len(nodes) > 10, len(nodes)
    # Pages of ten in the kernel's order; nothing measured yet: the stand-in delay.
    assert [n["batch"] for n in nodes] == [i // 10 for i in range(len(nodes))], nodes
    assert all(n["delay"] == 500 for n in nodes), nodes
    assert len({n["id"] for n in nodes}) == len(nodes), "a node listed twice"
    part = nodes[0]["name"][-1]
    filtered = env.run("nodes", *d, "--filter", part, json_output=True)["nodes"]
    assert filtered and all(part in n["name"] for n in filtered), filtered
    assert [n["id"] for n in filtered] == [n["id"] for n in nodes if part in n["name"]]

    # The node cache: collect one, it leads the list with --collected-first, remove it.
    chosen = nodes[3]["id"]
    added = env.run("collect", *d, "--node", str(chosen), json_output=True)
    assert added["added"] is True and [c["node_id"] for c in added["collected"]] == [chosen]
    again = env.run("collect", *d, "--node", str(chosen), json_output=True)
    assert again["added"] is False, "a node collected twice"
    first = env.run("nodes", *d, "--collected-first", json_output=True)["nodes"]
    assert first[0]["id"] == chosen, first[:2]
    not_listed = env.run("collect", *d, "--node", "424242", json_output=True)
    assert not_listed["added"] is False
    removed = env.run("collect", *d, "--remove", str(chosen), json_output=True)
    assert removed["removed"] is True and removed["collected"] == [], removed
    assert env.run("used", "--dir", env.base, "--game", str(game), json_output=True) == []
    return nodes


def check_speedtest(env, game, nodes):
    d = ["--dir", env.base, "--game", str(game)]
    run = env.run("speedtest", *d, "--all", json_output=True)
    batches, page = run["batches"], run["page"]
    assert len(batches) == math.ceil(len(nodes) / 10), batches
    assert batches[-1]["remaining"] == 0 and batches[0]["remaining"] == len(nodes) - 10
    assert sorted(n["id"] for n in page) == sorted(n["id"] for n in nodes), "not every node"
    assert all(n["tested"] for n in page), page
    answered = [n for n in page if n["answered"]]
    assert answered, "no node answered the probes"
    keys = [(n["loss"], n["delay"], n["jitter"]) for n in answered]
    assert keys == sorted(keys), keys
    assert page[:len(answered)] == answered, "a node without answer before one with"
    # The figures add up as the node list shows them.
    for n in answered:
        assert n["delay"] == n["client_delay"] + n["service_delay"], n

    # next: the second page only.
    paged = env.run("speedtest", *d, "--pages", "2", json_output=True)
    second = paged["batches"][1]["node_ids"]
    assert sorted(n["id"] for n in paged["page"]) == sorted(second), paged
    assert not set(second) & set(paged["batches"][0]["node_ids"])

    # A filter: after the first batch, only matching nodes.
    part = nodes[0]["name"][-1]
    filtered = env.run("speedtest", *d, "--filter", part, json_output=True)
    assert filtered["page"] and all(part in n["name"] for n in filtered["page"]), filtered
    expected = [n["id"] for n in nodes if part in n["name"]][:10]
    assert sorted(n["id"] for n in filtered["page"]) == sorted(expected), filtered


def main():
    vantoctl, vanto_sim = sys.argv[1], sys.argv[2]
    with SimulatedService(vantoctl, vanto_sim) as env:
        init = env.run("init", "--dir", env.base, "--sim", env.sim_dir, json_output=True)
        assert init["test_port"] == env.started["echo_port"] != 0, init
        assert init["url_file"].endswith("config/vantourl.json") and init["ca_file"], init
        # A process that ends right after Vanto_Init, while the kernel's start-up request to
        # the service is still in its TLS handshake, ends cleanly (a crash here was 1 in 2).
        for _ in range(12):
            env.run("init", "--dir", env.base, "--sim", env.sim_dir)
        check_login(env)
        check_games(env)
        game, count = env.server_with_nodes(11)
        assert count > 10, count
        nodes = check_nodes(env, game)
        check_speedtest(env, game, nodes)
    print("vantoctl commands: login, games, nodes, collect, used, speedtest checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
