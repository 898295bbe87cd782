#!/usr/bin/env python3
"""Report and plot of one bench/loadhost.sh run.

  loadreport.py OUT RATES MODES COMMAND   text report (Markdown table) on stdout
  loadreport.py --plot OUT RATES          OUT/latency.png

OUT holds one folder per run (run1, run2, ...); every figure of the report is
the median over the runs.
"""
import glob
import os
import platform
import statistics
import sys


def werte_einer_datei(pfad):
    aus = {}
    if not os.path.exists(pfad):
        return aus
    for zeile in open(pfad):
        for feld in zeile.split():
            if "=" in feld:
                k, v = feld.split("=", 1)
                aus[k] = v
    return aus


def laeufe(aus):
    return sorted(glob.glob(os.path.join(aus, "run*")), key=lambda p: int(p.rsplit("run", 1)[1] or 0)) or [aus]


def werte(aus, name):
    """The median of every numeric figure of `name` over the runs (texts from the first run)."""
    alle = [werte_einer_datei(os.path.join(lauf, name)) for lauf in laeufe(aus)]
    alle = [w for w in alle if w]
    if not alle:
        return {}
    median = {}
    for k in alle[0]:
        zahlen = []
        for w in alle:
            try:
                zahlen.append(float(w[k]))
            except (KeyError, ValueError):
                pass
        if len(zahlen) == len(alle):
            m = statistics.median(zahlen)
            median[k] = str(int(m)) if all(z == int(z) for z in zahlen) and m == int(m) else f"{m:.6g}"
        else:
            median[k] = alle[0][k]
    median["_runs"] = str(len(alle))
    return median


def verloren(aus, name, gesendet, erhalten):
    """Moves lost in the worst run: sent minus received, over every key pair."""
    schlimmste = 0
    for lauf in laeufe(aus):
        w = werte_einer_datei(os.path.join(lauf, name))
        for k, v in w.items():
            if k.endswith("." + gesendet):
                e = w.get(k[: -len(gesendet)] + erhalten)
                if e is not None:
                    schlimmste = max(schlimmste, int(float(v)) - int(float(e)))
    return schlimmste


def zahl(d, k):
    try:
        return float(d[k])
    except (KeyError, ValueError):
        return None


def name(r):
    r = float(r)
    return str(int(r)) if r > 0 else "max"


def maschine():
    cpu = "?"
    try:
        for z in open("/proc/cpuinfo"):
            if z.startswith("model name"):
                cpu = z.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    last = os.getloadavg()[0] if hasattr(os, "getloadavg") else -1
    return f"{cpu}, {os.cpu_count()} logical CPUs, Linux {platform.release()}, load average {last:.1f} at the end"


def quot(a, b):
    return a / b if a is not None and b else None


def f(v, nach=1):
    return "-" if v is None else f"{v:.{nach}f}"


def client_tabelle(c, b, raten, titel):
    print(titel)
    print()
    print("| rate asked | rate sent | sent | at sink | CPU % of a core | CPU us/move | vs minimal receiver "
          "| vs receive-and-open | RSS before/after KiB | echo rtt p50/p99/max us | oldest move at sink ms "
          "| move wait p99/max ms | merged writes | cursor at steering | conn down | host: link dropped, longest heartbeat gap ms "
          "| threads CPU % |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for r in raten:
        n = "client." + name(r)
        threads = ", ".join(f"{k.split('.')[-2]} {v}" for k, v in c.items() if k.startswith(n + ".thread."))
        us = zahl(c, n + '.cpuUsPerMove')
        print(f"| {name(r)} | {f(zahl(c, n + '.rate'), 0)} | {c.get(n + '.sent', '-')} | {c.get(n + '.sinkReceived', '-')} "
              f"| {f(zahl(c, n + '.cpuPct'))} | {f(us, 2)} "
              f"| {f(quot(us, zahl(b, 'floor.receiver.' + name(r) + '.cpuUsPerMove')), 2)}x "
              f"| {f(quot(us, zahl(b, 'floor.receiveOpen.' + name(r) + '.cpuUsPerMove')), 2)}x "
              f"| {c.get(n + '.rssKbBefore', '-')}/{c.get(n + '.rssKbAfter', '-')} "
              f"| {f(zahl(c, n + '.rttUsP50'))}/{f(zahl(c, n + '.rttUsP99'))}/{f(zahl(c, n + '.rttUsMax'))} "
              f"| {c.get(n + '.sinkMaxAgeMs', '-')} | {c.get(n + '.moveWaitMsP99', '-')}/{c.get(n + '.moveWaitMsMax', '-')} "
              f"| {c.get(n + '.ptrMerged', '-')} | {c.get(n + '.posAtCursor', '-')} | {c.get(n + '.connDown', '-')} "
              f"| {c.get(n + '.linkDrop', '-')}, {c.get(n + '.hbGapMsMax', '-')} | {threads} |")
    print()


def bericht(aus, raten, arten, befehl):
    b = werte(aus, "floors.txt")
    echo50, echo99 = zahl(b, "floor.echo.rttUsP50"), zahl(b, "floor.echo.rttUsP99")
    aead, weg = zahl(b, "floor.aead.openNs"), zahl(b, "client.udpEnd.ns")
    print(f"Machine: {maschine()}")
    print(f"Command: {befehl}")
    print(f"Runs: {b.get('_runs', '0')}; every figure is the median over the runs")
    print()
    print(f"Floors: loopback UDP echo rtt p50 {f(echo50)} us, p99 {f(echo99)} us; "
          f"raw AEAD open of one frame {f(aead, 0)} ns; client UDP end per frame {f(weg, 0)} ns "
          f"= {f(zahl(b, 'client.udpEnd.ratio'), 2)}x the AEAD open (goal <= 3x)")
    for art in arten:
        c = werte(aus, f"client-{art}.txt")
        if not c:
            continue
        modus = {"log": "logging mode",
                 "system": "injecting mode, --eingabe=system, the stand-in's SendInput",
                 "wine-system": "the Windows build under Wine, --eingabe=system, Wine's SendInput",
                 "wine-log": "the Windows build under Wine, logging mode"}.get(art, art)
        print(f"Client echo rtt idle ({art}): p50 {f(zahl(c, 'client.echoIdle.rttUsP50'))} us, "
              f"p99 {f(zahl(c, 'client.echoIdle.rttUsP99'))} us, max {f(zahl(c, 'client.echoIdle.rttUsMax'))} us")
        print()
        client_tabelle(c, b, raten, f"Client process ({modus}), host simulator streaming sealed pointer moves; "
                                    f"moves lost in the worst run: {verloren(aus, f'client-{art}.txt', 'sent', 'sinkReceived')}")
        tasten = [k[: -len(".sent")] for k in c if k.endswith(".sent") and not k.split(".")[1][0].isdigit()
                  and not k.startswith("client.max")]
        if tasten:
            print("Keys and clicks over the control connection, the host's send to the client's SendInput call:")
            print()
            print("| event | sent | injected | p50 us | p99 us | max us |")
            print("|---|---|---|---|---|---|")
            for t in tasten:
                print(f"| {t.split('.', 1)[1]} | {c.get(t + '.sent', '-')} | {c.get(t + '.injected', '-')} "
                      f"| {f(zahl(c, t + '.latUsP50'))} | {f(zahl(c, t + '.latUsP99'))} | {f(zahl(c, t + '.latUsMax'))} |")
            print()
    print("In process: minimal receiver (floor) vs the client's receive pipeline (socket thread, UDP end,")
    print("main-queue hand-over), latency from the send call to the sink on the main thread, and the same")
    print("pipeline on into the Windows steering and SendInput (the stand-in), latency to the SendInput call:")
    print()
    print("Receive-and-open floor (one receive and one AEAD open per datagram, no hand-over), CPU us/move: " +
          ", ".join(f"{name(r)}/s {f(zahl(b, 'floor.receiveOpen.' + name(r) + '.cpuUsPerMove'), 2)}" for r in raten))
    print()
    print("| rate | floor CPU us/move | pipeline CPU us/move | ratio | pipeline received/sent "
          "| floor latency p50/p99/p99.9 us | pipeline latency p50/p99/p99.9 us | added p99 over echo floor us "
          "| into SendInput CPU us/move | into SendInput latency p50/p99/p99.9 us |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for r in raten:
        fl, pl, ei = "floor.receiver." + name(r), "pipeline." + name(r), "inject." + name(r)
        fc, pc = zahl(b, fl + ".cpuUsPerMove"), zahl(b, pl + ".cpuUsPerMove")
        ratio = pc / fc if fc and pc else None
        p99 = zahl(b, pl + ".latUsP99")
        zusatz = p99 - echo99 / 2 if p99 is not None and echo99 is not None else None
        print(f"| {name(r)} | {f(fc, 2)} | {f(pc, 2)} | {f(ratio, 2)} | {b.get(pl + '.received', '-')}/{b.get(pl + '.sent', '-')} "
              f"| {f(zahl(b, fl + '.latUsP50'))}/{f(zahl(b, fl + '.latUsP99'))}/{f(zahl(b, fl + '.latUsP999'))} "
              f"| {f(zahl(b, pl + '.latUsP50'))}/{f(p99)}/{f(zahl(b, pl + '.latUsP999'))} | {f(zusatz)} "
              f"| {f(zahl(b, ei + '.cpuUsPerMove'), 2)} "
              f"| {f(zahl(b, ei + '.latUsP50'))}/{f(zahl(b, ei + '.latUsP99'))}/{f(zahl(b, ei + '.latUsP999'))} |")
    print()
    for art in ("precise", "condvar"):
        n = "floor.sleep." + art
        if zahl(b, n + ".lateUsP50") is not None:
            print(f"A sleep of the linger's 200 us, {'through the high-resolution timer' if art == 'precise' else 'on a condition variable'}: "
                  f"late by p50 {f(zahl(b, n + '.lateUsP50'))} us, p99 {f(zahl(b, n + '.lateUsP99'))} us, "
                  f"max {f(zahl(b, n + '.lateUsMax'))} us; late by more than the 50 us margin: {f(zahl(b, n + '.overMarginPct'), 2)} %")
    print()
    print("The linger in process: each move's wait from its arrival to its batch's start (the bound counts")
    print("this: 250 us), the share of moves that waited longer, and the main thread's wake-ups per move;")
    print("the client process's share over 250 us (from its health lines) and main-thread wake-ups per move")
    print("beside them:")
    print()
    print("| rate | pipeline wait p50/p99/max us | pipeline over 250 us % | pipeline main wake-ups/move "
          "| into SendInput wait p50/p99/max us | into SendInput over 250 us % | into SendInput main wake-ups/move "
          "| client over 250 us %, " + ", ".join(arten) + " | client main wake-ups/move, " + ", ".join(arten)
          + " | still lingering at the end: pipeline, into SendInput |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    clients = [werte(aus, f"client-{art}.txt") for art in arten]
    for r in raten:
        pl, ei = "pipeline." + name(r), "inject." + name(r)
        haupt = "/".join(c.get(f"client.{name(r)}.thread.main.wakesPerMove", "-") for c in clients)
        ueber = "/".join(c.get(f"client.{name(r)}.overBoundPct", "-") for c in clients)
        print(f"| {name(r)} | {f(zahl(b, pl + '.waitUsP50'))}/{f(zahl(b, pl + '.waitUsP99'))}/{f(zahl(b, pl + '.waitUsMax'))} "
              f"| {f(zahl(b, pl + '.overBoundPct'), 2)} | {f(zahl(b, pl + '.mainWakesPerMove'), 2)} "
              f"| {f(zahl(b, ei + '.waitUsP50'))}/{f(zahl(b, ei + '.waitUsP99'))}/{f(zahl(b, ei + '.waitUsMax'))} "
              f"| {f(zahl(b, ei + '.overBoundPct'), 2)} | {f(zahl(b, ei + '.mainWakesPerMove'), 2)} | {ueber} | {haupt} "
              f"| {b.get(pl + '.lingersAtEnd', '-')}, {b.get(ei + '.lingersAtEnd', '-')} |")
    print()
    print(f"In-process moves lost in the worst run: {verloren(aus, 'floors.txt', 'sent', 'received')}")


def plot(aus, raten):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, achsen = plt.subplots(1, 2, figsize=(13, 5))
    for art, achse, titel in (("pipeline", achsen[0], "client pipeline: send -> sink (first run)"),
                              ("floor.receiver", achsen[1], "minimal receiver: send -> hand-over")):
        for r in raten:
            pfad = os.path.join(laeufe(aus)[0], f"{art}-{name(r)}.txt")
            if not os.path.exists(pfad):
                continue
            w = sorted(float(z) for z in open(pfad) if z.strip())
            if not w:
                continue
            y = [1 - (i + 0.5) / len(w) for i in range(len(w))]
            achse.plot(w, y, label=f"{name(r)}/s")
        achse.set_xscale("log")
        achse.set_yscale("log")
        achse.set_xlabel("latency (us)")
        achse.set_ylabel("fraction of moves slower")
        achse.set_title(titel)
        achse.grid(True, which="both", alpha=0.3)
        achse.legend()
    fig.tight_layout()
    fig.savefig(os.path.join(aus, "latency.png"), dpi=100)


if __name__ == "__main__":
    if sys.argv[1] == "--plot":
        plot(sys.argv[2], sys.argv[3].split(","))
    else:
        bericht(sys.argv[1], sys.argv[2].split(","), sys.argv[3].split(","), sys.argv[4])
