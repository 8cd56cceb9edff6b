#!/usr/bin/env python3
# A TCP proxy on loopback for bench/latency: it forwards LISTEN_PORT to
# TARGET_PORT and delays every chunk of bytes, in each direction, by DELAY
# seconds, as a server on another host would.
#
#   bench/delay_proxy.py LISTEN_PORT TARGET_PORT DELAY
import asyncio, sys
listen_port, target_port, delay = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])

async def pipe(reader, writer):
    loop = asyncio.get_running_loop()
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            loop.call_later(delay, writer.write, data)
    finally:
        await asyncio.sleep(delay * 2)
        writer.close()

async def handle(client_reader, client_writer):
    server_reader, server_writer = await asyncio.open_connection('127.0.0.1', target_port)
    await asyncio.gather(pipe(client_reader, server_writer), pipe(server_reader, client_writer))

async def main():
    server = await asyncio.start_server(handle, '127.0.0.1', listen_port)
    async with server:
        await server.serve_forever()

asyncio.run(main())
