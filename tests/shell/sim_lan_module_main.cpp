// A simulated LAN module with an EM board behind it, as a program of its own for end-to-end runs
// of the real program: it listens on 127.0.0.1 on the module's search and port-query ports (waiting
// while another run holds them), serves TCP on a free loopback port, sends the board's heartbeat
// every second while a host is connected, and takes commands on its standard input, one a line:
//   wait-connected N   answers "connected" once N connections were made and one is open
//   send HEX           sends the bytes to the connected host, answers "sent 1" or "sent 0"
//   exchanges          answers the UDP requests seen so far ("S" search, "Q" port query)
//   quit
// It prints "ready <tcp port>" when it listens.

#include "tests/sim/lan_module.h"

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

int main()
{
    using namespace std::chrono;
    std::unique_ptr<slate::sim::LanModuleSim> sim;
    const auto giveUp = steady_clock::now() + seconds(120);
    for (;;) {
        sim = std::make_unique<slate::sim::LanModuleSim>(std::vector<slate::sim::LanModuleSpec>{{}}, 11823, 11822);
        if (sim->ok())
            break;
        sim.reset();
        if (steady_clock::now() > giveUp) {
            std::printf("busy\n");
            return 1;
        }
        std::this_thread::sleep_for(milliseconds(200));
    }
    std::atomic<int> run{1};
    std::thread heartbeat([&] {
        while (run.load()) {
            if (sim->clientConnected())
                sim->send(QByteArray::fromHex("7e0400fa52ce"));
            std::this_thread::sleep_for(seconds(1));
        }
    });
    std::printf("ready %d\n", sim->tcpPort());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("wait-connected ", 0) == 0) {
            const int n = std::stoi(line.substr(15));
            const auto end = steady_clock::now() + seconds(60);
            while (!(sim->connections() >= n && sim->clientConnected()) && steady_clock::now() < end)
                std::this_thread::sleep_for(milliseconds(10));
            std::printf(sim->connections() >= n && sim->clientConnected() ? "connected\n" : "timeout\n");
        } else if (line.rfind("send ", 0) == 0) {
            std::printf("sent %d\n", sim->send(QByteArray::fromHex(QByteArray::fromStdString(line.substr(5)))) ? 1 : 0);
        } else if (line == "exchanges") {
            std::printf("%s\n", sim->exchanges().constData());
        } else if (line == "quit") {
            break;
        }
        std::fflush(stdout);
    }
    run = 0;
    heartbeat.join();
    return 0;
}
