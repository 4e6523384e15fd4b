"""Programs on the board use socketpool over the host's loopback network: a TCP echo server and a
TCP client against a peer on the host, UDP both ways, the errors of bad arguments, non-blocking
reads and time-outs, and Ctrl-C ending a blocking accept."""
import os
import socket
import threading

import board
import drive
import runner

PROGRAM = r'''
import socketpool, hostnetwork, time
pool = socketpool.SocketPool(hostnetwork.HostNetwork())
def err(f):
    try:
        f()
        return "no error"
    except Exception as e:
        return type(e).__name__ + " " + repr(e.args)
print("radio:", err(lambda: socketpool.SocketPool(1)))
print("v6:", err(lambda: pool.socket(pool.AF_INET6)))
print("gai bad:", err(lambda: pool.getaddrinfo("no-such-host", 80, flags=4)))
print("gai ok:", pool.getaddrinfo("localhost", 80, pool.AF_INET, pool.SOCK_STREAM)[0])
u = pool.socket(pool.AF_INET, pool.SOCK_DGRAM)
print("type:", u.type)
print("small:", err(lambda: u.recv_into(bytearray(4), 5)))
u.bind(("127.0.0.1", {UDP_PORT}))
u.setblocking(False)
print("nonblocking:", err(lambda: u.recv_into(bytearray(4))))
u.settimeout(0.5)
t = time.monotonic()
r = err(lambda: u.recvfrom_into(bytearray(4)))
print("timeout:", r, 0.4 < time.monotonic() - t < 3)
u.settimeout(None)
u.sendto(b"board to host", ("127.0.0.1", {HOST_UDP_PORT}))
buf = bytearray(64)
print("ready udp")
n, addr = u.recvfrom_into(buf)
print("udp got:", bytes(buf[:n]), addr[0])
u.sendto(bytes(buf[:n]).upper(), addr)
u.close()
u.close()
srv = pool.socket()
srv.bind(("127.0.0.1", {TCP_PORT}))
srv.listen(1)
print("ready tcp")
conn, peer = srv.accept()
print("peer:", peer[0])
total = 0
while True:
    try:
        n = conn.recv_into(buf)
    except OSError as e:
        print("echo ended:", e.errno, total)
        break
    total += n
    conn.sendall(buf[:n])
conn.close()
with pool.socket() as c:
    c.settimeout(5)
    c.connect(("127.0.0.1", {HOST_TCP_PORT}))
    c.sendall(b"hello from the board")
    n = c.recv_into(buf)
    print("client got:", bytes(buf[:n]))
print("connect refused:", err(lambda: pool.socket().connect(("127.0.0.1", {CLOSED_PORT}))))
try:
    print("waiting in accept")
    srv.accept()
    print("accepted?")
except KeyboardInterrupt:
    print("accept interrupted")
srv.close()
print("send closed:", err(lambda: srv.send(b"x")))
'''


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def test_socket_programs():
    ports = {'UDP_PORT': free_port(socket.SOCK_DGRAM), 'TCP_PORT': free_port(), 'CLOSED_PORT': free_port()}
    host_udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    host_udp.bind(('127.0.0.1', 0))
    host_udp.settimeout(board.TIMEOUT)
    host_tcp = socket.socket()
    host_tcp.bind(('127.0.0.1', 0))
    host_tcp.listen(1)
    host_tcp.settimeout(board.TIMEOUT)
    ports['HOST_UDP_PORT'] = host_udp.getsockname()[1]
    ports['HOST_TCP_PORT'] = host_tcp.getsockname()[1]
    program = PROGRAM
    for name, value in ports.items():
        program = program.replace('{' + name + '}', str(value))
    served = []

    def peer_server():
        conn, _ = host_tcp.accept()
        with conn:
            data = conn.recv(100)
            served.append(data)
            conn.sendall(data[::-1])

    server = threading.Thread(target=peer_server, daemon=True)
    server.start()
    d = drive.Drive({'/code.py': program})
    with d.boot() as b:
        at = b.out.wait_for('ready udp')
        data, addr = host_udp.recvfrom(100)
        assert data == b'board to host', data
        host_udp.sendto(b'udp from host', ('127.0.0.1', ports['UDP_PORT']))
        reply, _ = host_udp.recvfrom(100)
        assert reply == b'UDP FROM HOST', reply
        b.out.wait_for('ready tcp', at)
        with socket.create_connection(('127.0.0.1', ports['TCP_PORT']), timeout=board.TIMEOUT) as c:
            sent = bytes(range(256)) * 40  # more than one receive buffer's worth
            c.sendall(sent)
            got = b''
            while len(got) < len(sent):
                chunk = c.recv(65536)
                assert chunk, got
                got += chunk
            assert got == sent
        at = b.out.wait_for('waiting in accept')
        b.send(b'\x03')
        end = b.out.wait_for('send closed:', at)
        b.out.wait_for('\r\n', end)
        out = drive.program_output(b.out.data.decode(errors='replace'))
    server.join(board.TIMEOUT)
    assert served == [b'hello from the board'], served
    expected = [
        "radio: ValueError ('SocketPool can only be used with wifi.radio, board.ETHERNET, or hostnetwork.HostNetwork',)",
        "v6: NotImplementedError ('Unsupported socket type',)",
        "gai bad: gaierror (-2, 'Name or service not known')",
        "gai ok: (2, 1, 6, '', ('127.0.0.1', 80))",
        'type: 2',
        "small: ValueError ('buffer too small for requested bytes',)",
        'nonblocking: OSError (11,)',
        'timeout: OSError (110,) True',
        'ready udp',
        "udp got: b'udp from host' 127.0.0.1",
        'ready tcp',
        'peer: 127.0.0.1',
        'echo ended: 107 10240',
        "client got: b'draob eht morf olleh'",
        'connect refused: OSError (111,)',
        'waiting in accept',
        'accept interrupted',
        'send closed: BrokenPipeError (32,)',
    ]
    lines = out.replace('\r\n', '\n').split('\n')
    for line in expected:
        assert line in lines, (line, out)
    host_udp.close()
    host_tcp.close()


LEFT_OPEN = r'''
import socketpool, hostnetwork
pool = socketpool.SocketPool(hostnetwork.HostNetwork())
s = pool.socket()
s.bind(("127.0.0.1", {PORT}))
s.listen(1)
print("listening")
'''


def test_sockets_left_open_are_closed_after_the_run():
    port = free_port()
    d = drive.Drive({'/code.py': LEFT_OPEN.replace('{PORT}', str(port))})
    with d.boot() as b:
        at = b.out.wait_for('listening')
        # The waiting message comes after the run's teardown, when its finalisers have run.
        b.out.wait_for('Press any key to enter the REPL', at)
        # The finished program's listener is gone: nothing accepts on its port.
        refused = False
        try:
            socket.create_connection(('127.0.0.1', port), timeout=5).close()
        except ConnectionRefusedError:
            refused = True
        assert refused
        # And the next run can listen on the same port again.
        b.send(b'\x04')
        at = b.out.wait_for('listening', at)
        b.out.wait_for('Press any key to enter the REPL', at)
        assert 'Error' not in b.out.data.decode(errors='replace'), b.out.data


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS)
