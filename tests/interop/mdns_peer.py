#!/usr/bin/python3
"""Independent mDNS software for the advertising interop run (Debian's
python3-zeroconf), and a listener that keeps every datagram it hears.

  mdns_peer.py hold ADDR TYPE NAME PORT         publish NAME until killed
  mdns_peer.py watch ADDR TYPE NAME SECONDS     browse; print "found ..." when
                                                NAME resolves, "removed" when
                                                it is withdrawn; exit after
                                                removal or SECONDS
  mdns_peer.py capture ADDR DIR                 write each datagram on the
                                                group to DIR until killed
"""
import os
import signal
import socket
import struct
import sys
import threading
import time

def zeroconf_on(addr):
    from zeroconf import Zeroconf
    return Zeroconf(interfaces=[addr])

def hold(addr, typ, name, port):
    from zeroconf import ServiceInfo
    zc = zeroconf_on(addr)
    full_type = typ + ".local."
    info = ServiceInfo(full_type, name + "." + full_type, port=int(port),
                       properties={"role": "other-peer"}, server="peer-host.local.",
                       addresses=[socket.inet_aton(addr)])
    zc.register_service(info, allow_name_change=False)
    print("holding", name, flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.wait(0.2):
        pass
    zc.unregister_service(info)
    zc.close()

def watch(addr, typ, name, seconds):
    from zeroconf import ServiceBrowser, ServiceInfo, ServiceStateChange
    zc = zeroconf_on(addr)
    full_type = typ + ".local."
    wanted = name + "." + full_type
    found = threading.Event()
    removed = threading.Event()

    def on_change(zeroconf, service_type, name, state_change):
        if name.lower() != wanted.lower():
            return
        if state_change in (ServiceStateChange.Added, ServiceStateChange.Updated) and not found.is_set():
            # The client publishes no address records (the host's own name
            # service does): SRV and TXT are all there is to resolve.
            info = ServiceInfo(service_type, name)
            info.request(zeroconf, 3000)
            if info.port is None or not info.properties:
                return
            txt = sorted(k.decode() + "=" + (v.decode() if v is not None else "")
                         for k, v in info.properties.items())
            print("found name=%s port=%d server=%s txt=%s" % (name, info.port, info.server, ",".join(txt)),
                  flush=True)
            found.set()
        elif state_change is ServiceStateChange.Removed and found.is_set():
            print("removed name=%s" % name, flush=True)
            removed.set()

    ServiceBrowser(zc, full_type, handlers=[on_change])
    deadline = time.time() + float(seconds)
    while time.time() < deadline and not removed.is_set():
        time.sleep(0.1)
    zc.close()
    return 0 if removed.is_set() else 1

def capture(addr, directory):
    os.makedirs(directory, exist_ok=True)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if hasattr(socket, "SO_REUSEPORT"):
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    s.bind(("", 5353))
    mreq = struct.pack("4s4s", socket.inet_aton("224.0.0.251"), socket.inet_aton(addr))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
    n = 0
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        data, src = s.recvfrom(9000)
        n += 1
        with open(os.path.join(directory, "pkt-%04d-%s.bin" % (n, src[0])), "wb") as f:
            f.write(data)

def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "hold":
        hold(*args)
        return 0
    if cmd == "watch":
        return watch(*args)
    if cmd == "capture":
        capture(*args)
        return 0
    print(__doc__)
    return 2

if __name__ == "__main__":
    sys.exit(main())
