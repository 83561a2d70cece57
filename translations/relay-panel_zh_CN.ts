<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>RelayWeb</name>
    <message>
        <location filename="../src/web/texts.cpp" line="+19"/>
        <source>Relay boards</source>
        <translation>继电器板</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>online</source>
        <translation>在线</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>offline</source>
        <translation>离线</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>offline since %1</source>
        <translation>自 %1 起离线</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>offline since before %1</source>
        <translation>%1 之前已离线</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Connecting…</source>
        <translation>正在连接…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Live</source>
        <translation>实时</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Connection lost, trying again in %1 s</source>
        <translation>连接已断开，%1 秒后重试</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>No board has reported under %1/ on the broker %2 yet.</source>
        <translation>代理服务器 %2 上的 %1/ 下还没有继电器板报告。</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Received</source>
        <translation>接收</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Nothing received yet.</source>
        <translation>尚未收到数据。</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Relay %1</source>
        <translation>继电器 %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Channels of %1</source>
        <translation>%1 的通道</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>on</source>
        <translation>开</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>off</source>
        <translation>关</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>not known yet</source>
        <translation>尚不清楚</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>not known yet: nothing has switched it since its bridge started</source>
        <translation>尚不清楚：自桥接程序启动以来还没有切换过它</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>All off</source>
        <translation>全部关闭</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>All on…</source>
        <translation>全部打开…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Switch all %2 relays of %1 on?</source>
        <translation>打开 %1 的全部 %2 个继电器？</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Not all switched: %1</source>
        <translation>未能全部切换：%1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Retire…</source>
        <translation>停用…</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Retire %1 for good? Its states, names and Home Assistant entries are cleared from the broker.</source>
        <translation>永久停用 %1？它在代理服务器上的状态、名称和 Home Assistant 条目都会被清除。</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Not retired: %1</source>
        <translation>未能停用：%1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Channel %1 not switched: %2</source>
        <translation>通道 %1 未切换：%2</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>the board is offline</source>
        <translation>继电器板离线</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>The broker %1 cannot be reached; trying again at %2</source>
        <translation>无法连接代理服务器 %1，将于 %2 重试</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Channel %1 not switched yet: the board did not confirm within 3 s. The command stands until its bridge carries it out or a newer one replaces it. Should the board go offline first, it may be carried out when the board is back, or lost.</source>
        <translation>通道 %1 尚未切换：继电器板 3 秒内未确认。该命令仍然有效，直到其桥接程序执行它或被新命令取代。如果继电器板先离线，该命令可能在继电器板恢复后执行，也可能丢失。</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Not all switched yet: the board did not confirm within 3 s. The command stands until its bridge carries it out or a newer one replaces it. Should the board go offline first, it may be carried out when the board is back, or lost.</source>
        <translation>尚未全部切换：继电器板 3 秒内未确认。该命令仍然有效，直到其桥接程序执行它或被新命令取代。如果继电器板先离线，该命令可能在继电器板恢复后执行，也可能丢失。</translation>
    </message>
    <message>
        <location line="-9"/>
        <source>the server answered %1</source>
        <translation>服务器回复 %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>the server cannot be reached</source>
        <translation>无法连接服务器</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>off in %1 s</source>
        <translation>%1 秒后关闭</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>turns itself off %1 s after each ON</source>
        <translation>每次接通 %1 秒后自动关闭</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>never on together with %1</source>
        <translation>不与 %1 同时接通</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Log in to see the relay boards.</source>
        <translation>请登录后查看继电器板。</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Log in again</source>
        <translation>重新登录</translation>
    </message>
</context>
<context>
    <name>StartupFailure</name>
    <message>
        <location filename="../src/os/display_guard.cpp" line="+32"/>
        <source>cannot open the display (%1); run it on a desktop session or under a virtual X server such as xvfb-run</source>
        <translation>无法打开显示（%1）；请在桌面会话中运行，或在 xvfb-run 等虚拟 X 服务器下运行</translation>
    </message>
    <message>
        <location filename="../src/app/startup_failure.cpp" line="+29"/>
        <source>Relay Panel</source>
        <translation>继电器控制面板</translation>
    </message>
</context>
<context>
    <name>app::CaptionFont</name>
    <message>
        <location filename="../src/app/caption_font.cpp" line="+20"/>
        <source>no installed font shows the window&apos;s Chinese captions, so they appear as boxes; install the Debian package %1</source>
        <translation>没有已安装的字体能显示窗口的中文标题，标题会显示为方框；请安装 Debian 软件包 %1</translation>
    </message>
</context>
<context>
    <name>app::SimulatorLauncher</name>
    <message>
        <location filename="../src/app/simulator_launcher.cpp" line="+73"/>
        <source>it is neither beside this program, nor in %1, nor on PATH; install relay-board-sim or open a board with --port</source>
        <translation>它既不在本程序旁边，也不在 %1 中，也不在 PATH 上；请安装 relay-board-sim，或用 --port 打开一块继电器板</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>it exited with code %1</source>
        <translation>它已退出，退出码 %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>it named no device within %1 seconds</source>
        <translation>它在 %1 秒内没有给出设备</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>cannot start relay-board-sim: %1</source>
        <translation>无法启动 relay-board-sim：%1</translation>
    </message>
</context>
<context>
    <name>serial::Port</name>
    <message>
        <location filename="../src/serial/port.cpp" line="+130"/>
        <source>Cannot write to %1: the port is closed</source>
        <translation>无法写入 %1：串口已关闭</translation>
    </message>
    <message>
        <location line="+37"/>
        <source>The line on %1 is not taking bytes</source>
        <translation>%1 上的线路不接收字节</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>The connection on %1 was lost: the line hung up</source>
        <translation>%1 上的连接已断开：线路已挂断</translation>
    </message>
    <message>
        <location line="+101"/>
        <source>The connection on %1 was lost: the device was unplugged or closed</source>
        <translation>%1 上的连接已断开：设备已拔出或已关闭</translation>
    </message>
    <message>
        <location line="-119"/>
        <location line="+123"/>
        <source>The connection on %1 was lost: %2</source>
        <translation>%1 上的连接已断开：%2</translation>
    </message>
    <message>
        <location filename="../src/serial/open_failure.cpp" line="+103"/>
        <source>Cannot open %1: no such device. Choose another port, or type the device&apos;s name.</source>
        <translation>无法打开 %1：没有这个设备。请选择其他端口，或输入设备名。</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Cannot open %1: it is a directory, not a serial port. Choose another port, or type the device&apos;s name.</source>
        <translation>无法打开 %1：这是一个目录，不是串口。请选择其他端口，或输入设备名。</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Cannot open %1: it is not a serial port (not a terminal device). Choose another port, or type the device&apos;s name.</source>
        <translation>无法打开 %1：这不是串口（不是终端设备）。请选择其他端口，或输入设备名。</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Cannot open %1: the port is in use by %2 (%3). Close that program, or choose another port.</source>
        <translation>无法打开 %1：端口被 %2（%3）占用。请关闭该程序，或选择其他端口。</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Cannot open %1: the port is in use by another program. Close it, or choose another port.</source>
        <translation>无法打开 %1：端口被其他程序占用。请关闭该程序，或选择其他端口。</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Cannot open %1: no such device. Name another device with --port, or list the known ports with --list-ports.</source>
        <translation>无法打开 %1：没有这个设备。请用 --port 指定其他设备，或用 --list-ports 列出已知串口。</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Cannot open %1: it is a directory, not a serial port. Name another device with --port, or list the known ports with --list-ports.</source>
        <translation>无法打开 %1：这是一个目录，不是串口。请用 --port 指定其他设备，或用 --list-ports 列出已知串口。</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Cannot open %1: it is not a serial port (not a terminal device). Name another device with --port, or list the known ports with --list-ports.</source>
        <translation>无法打开 %1：这不是串口（不是终端设备）。请用 --port 指定其他设备，或用 --list-ports 列出已知串口。</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Cannot open %1: the port is in use by %2 (%3). Close that program, or name another device with --port.</source>
        <translation>无法打开 %1：串口正被 %2（%3）占用。请关闭该程序，或用 --port 指定其他设备。</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Cannot open %1: the port is in use by another program. Close it, or name another device with --port.</source>
        <translation>无法打开 %1：串口正被另一个程序占用。请关闭它，或用 --port 指定其他设备。</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Cannot open %1: its lock file %2 belongs to process %3, which no longer runs, and cannot be removed. Remove %2 and try again.</source>
        <translation>无法打开 %1：它的锁文件 %2 属于已不在运行的进程 %3，且无法删除。请删除 %2 后重试。</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Cannot open %1: %2. Add your account to the group that owns the device (%3) and log in again.</source>
        <translation>无法打开 %1：%2。请将您的账户加入拥有该设备的用户组（%3），然后重新登录。</translation>
    </message>
    <message>
        <location line="+6"/>
        <location line="+7"/>
        <source>Cannot open %1: %2</source>
        <translation>无法打开 %1：%2</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Cannot open %1: %2. Another program may be using the port.</source>
        <translation>无法打开 %1：%2。可能有其他程序正在使用该串口。</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Cannot open %1: %2. Add your account to the group that owns the device (usually dialout) and log in again.</source>
        <translation>无法打开 %1：%2。请将您的账户加入拥有该设备的用户组（通常是 dialout），然后重新登录。</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Cannot open %1: %2. Choose another port, or type the device&apos;s name.</source>
        <translation>无法打开 %1：%2。请选择其他端口，或输入设备名。</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Cannot open %1: %2. Name another device with --port, or list the known ports with --list-ports.</source>
        <translation>无法打开 %1：%2。请用 --port 指定其他设备，或用 --list-ports 列出已知串口。</translation>
    </message>
</context>
<context>
    <name>serial::PortNames</name>
    <message>
        <location filename="../src/serial/port_names.cpp" line="+127"/>
        <source>serial %1</source>
        <translation>序列号 %1</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>in use by %1</source>
        <translation>被 %1 占用</translation>
    </message>
</context>
<context>
    <name>serial::PortRule</name>
    <message>
        <location filename="../src/serial/port_memory.cpp" line="+58"/>
        <source>the settings file %1 cannot be read</source>
        <translation>无法读取设置文件 %1</translation>
    </message>
    <message>
        <location line="-13"/>
        <source>the remembered port in %1 is not one device path</source>
        <translation>%1 中记住的端口不是一个设备路径</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>the remembered port in %1 is %2 characters long, too long for a device path</source>
        <translation>%1 中记住的端口长达 %2 个字符，不可能是设备路径</translation>
    </message>
    <message>
        <location line="+48"/>
        <source>The remembered port cannot be used (%1): using %2 instead.</source>
        <translation>记住的端口无法使用（%1）：改用 %2。</translation>
    </message>
    <message>
        <location filename="../src/serial/port_rule.cpp" line="+10"/>
        <source>The port is --port DEVICE; else the device in RELAY_PORT (set but empty or blank is a usage error); else the port last chosen in the panel (Ctrl+P, a click on its port line or a right-click), remembered in ~/.config/relay-panel/relay-panel.conf; else serial port 1 (/dev/ttyS0). --list-ports marks the port this rule takes.</source>
        <translation>串口依次取：--port DEVICE；否则取 RELAY_PORT 中的设备（设置了却为空或只有空白属于用法错误）；否则取上次在面板中选择的串口（Ctrl+P、单击串口行或右击），记在 ~/.config/relay-panel/relay-panel.conf 中；否则取串口 1（/dev/ttyS0）。--list-ports 会标出按此规则选中的串口。</translation>
    </message>
</context>
<context>
    <name>sim::Board</name>
    <message>
        <location filename="../src/sim/board.cpp" line="+16"/>
        <source>%1 (hex %2)</source>
        <translation>%1（十六进制 %2）</translation>
    </message>
    <message>
        <location line="+27"/>
        <source>garbage skipped: 1 byte</source>
        <translation>跳过无效数据：1 个字节</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>garbage skipped: %1 bytes</source>
        <translation>跳过无效数据：%1 个字节</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>unknown command %1</source>
        <translation>未知命令 %1</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>wrong check byte, expected %1</source>
        <translation>校验字节错误，应为 %1</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>channel %1 has no relay</source>
        <translation>通道 %1 没有继电器</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>relay %1 on</source>
        <translation>继电器 %1 吸合</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>relay %1 off</source>
        <translation>继电器 %1 断开</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>command %1 leaves relay %2 as it is</source>
        <translation>命令 %1 不改变继电器 %2</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>accepted</source>
        <translation>已接受</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>refused</source>
        <translation>已拒绝</translation>
    </message>
</context>
<context>
    <name>sim::BoardWindow</name>
    <message>
        <location filename="../src/sim/board_window.cpp" line="+28"/>
        <source>Relay board simulator</source>
        <translation>继电器板模拟器</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>not set up yet</source>
        <translation>尚未设置</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Connect to:</source>
        <translation>连接到：</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Line:</source>
        <translation>串口参数：</translation>
    </message>
</context>
<context>
    <name>sim::LineReading</name>
    <message>
        <location filename="../src/sim/line_reading.cpp" line="+72"/>
        <source>%1 baud</source>
        <translation>%1 波特</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>a non-standard speed</source>
        <translation>非标准速率</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>odd parity</source>
        <translation>奇校验</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>even or no parity</source>
        <translation>偶校验或无校验</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>mark parity</source>
        <translation>标记校验</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>space parity</source>
        <translation>空格校验</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>2 stop bits</source>
        <translation>2 个停止位</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>1 stop bit</source>
        <translation>1 个停止位</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>line is %1; the board expects %2</source>
        <translation>串口参数为 %1；继电器板要求 %2</translation>
    </message>
</context>
<context>
    <name>sim::PtyLine</name>
    <message>
        <location filename="../src/sim/pty_line.cpp" line="+47"/>
        <source>Cannot open a pseudo-terminal: %1</source>
        <translation>无法打开伪终端：%1</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Cannot set up the pseudo-terminal: %1</source>
        <translation>无法设置伪终端：%1</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Cannot open %1: %2</source>
        <translation>无法打开 %1：%2</translation>
    </message>
</context>
<context>
    <name>sim::Simulator</name>
    <message>
        <location filename="../src/sim/simulator.cpp" line="+17"/>
        <source>the other end closed the line: %1 bytes of answers dropped</source>
        <translation>对端已关闭线路：丢弃 %1 个字节的应答</translation>
    </message>
    <message>
        <location line="+71"/>
        <source>%1 answers dropped while the send buffer was full</source>
        <translation>发送缓冲区满时丢弃了 %1 条应答</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>send buffer full (%1 answers): answers dropped until the line drains</source>
        <translation>发送缓冲区已满（%1 条应答）：在线路排空之前丢弃应答</translation>
    </message>
    <message>
        <location line="+31"/>
        <source>warning: %1</source>
        <translation>警告：%1</translation>
    </message>
</context>
<context>
    <name>window::CommPort</name>
    <message>
        <location filename="../src/window/comm_port.cpp" line="+38"/>
        <source>Invalid line settings &quot;%1&quot;</source>
        <translation>无效的串口参数“%1”</translation>
    </message>
</context>
<context>
    <name>window::Form1</name>
    <message>
        <location filename="../src/window/form1_frame.cpp" line="+17"/>
        <location line="+1"/>
        <source>header byte</source>
        <translation>帧头字节</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>channel</source>
        <translation>通道</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>command</source>
        <translation>命令</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>check byte</source>
        <translation>校验字节</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>%1 is empty — frame not sent</source>
        <translation>%1为空 — 帧未发送</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 &quot;%2&quot; is not a hexadecimal byte (00-FF) — frame not sent</source>
        <translation>%1“%2”不是十六进制字节（00-FF）— 帧未发送</translation>
    </message>
    <message>
        <location line="+104"/>
        <source>%1 — frame not sent</source>
        <translation>%1 — 帧未发送</translation>
    </message>
    <message>
        <location filename="../src/window/form1_layout.cpp" line="+178"/>
        <source>Channel %1</source>
        <translation>通道 %1</translation>
    </message>
    <message>
        <location line="+38"/>
        <source>Click here, press Ctrl+P or right-click the window to choose another port.</source>
        <translation>单击此处、按 Ctrl+P 或在窗口上右击，可选择其他端口。</translation>
    </message>
    <message>
        <location line="+55"/>
        <location filename="../src/window/form1_port.cpp" line="+74"/>
        <source>No port open: %1</source>
        <translation>未打开串口：%1</translation>
    </message>
    <message>
        <location line="+8"/>
        <location filename="../src/window/form1_port.cpp" line="-6"/>
        <source>Port %1</source>
        <translation>串口 %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Port %1 — %2</source>
        <translation>端口 %1 — %2</translation>
    </message>
    <message>
        <location filename="../src/window/form1_port.cpp" line="-37"/>
        <source>The simulated board has ended, so nothing more can be sent or received. Press Ctrl+P to start it again.</source>
        <translation>模拟板已退出，无法再发送或接收。按 Ctrl+P 可重新启动它。</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Simulated board ended: press Ctrl+P or click here to start it again</source>
        <translation>模拟板已退出：按 Ctrl+P 或单击此处重新启动</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>%1. Nothing more can be sent or received; check the cable and start the program again.</source>
        <translation>%1。已无法再发送或接收；请检查连接线，然后重新启动程序。</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Port %1 lost</source>
        <translation>串口 %1 已断开</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>%1. Waiting for the device to come back (check the cable); nothing is sent until then.</source>
        <translation>%1。正在等待设备重新连接（请检查连接线）；在此之前不发送任何数据。</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Port %1 lost, waiting for it to come back</source>
        <translation>串口 %1 已断开，正在等待其恢复</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Port %1 open again</source>
        <translation>串口 %1 已重新打开</translation>
    </message>
    <message>
        <location line="+34"/>
        <source>The simulated board could not be started again: %1</source>
        <translation>无法重新启动模拟板：%1</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Port %1 (the simulated board, started again)</source>
        <translation>串口 %1（模拟板，已重新启动）</translation>
    </message>
</context>
<context>
    <name>window::HelpTexts</name>
    <message>
        <location filename="../src/window/help_texts.cpp" line="+16"/>
        <source>The command field holds no hexadecimal byte (00-FF), so the scan sends nothing.</source>
        <translation>命令框中不是十六进制字节（00-FF），检测不会发送任何内容。</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Command AA switches every relay on.</source>
        <translation>命令 AA 会打开所有继电器。</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Command 55 switches every relay off.</source>
        <translation>命令 55 会关闭所有继电器。</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Command 66 switches no relay.</source>
        <translation>命令 66 不改变任何继电器。</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The board knows AA (on), 55 (off) and 66; any other command goes out with the check byte as the check field holds it.</source>
        <translation>继电器板认识 AA（开）、55（关）和 66；其他命令按校验框中的校验字节原样发送。</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Online detection: sends the command in the command field, now %1, to channels 00 to %2 (hex), one frame every %3 s; channels that answer show in the receive area.</source>
        <translation>在线检测：把命令框中的命令（现为 %1）依次发送到通道 00 至 %2（十六进制），每 %3 秒一帧；有应答的通道显示在接收数据区。</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>empty</source>
        <translation>空</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>%1 %2</source>
        <extracomment>Two sentences one after the other: Chinese puts no space between them.</extracomment>
        <translation>%1%2</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Clears the receive area.</source>
        <translation>清空接收数据区。</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Header byte: every frame starts with AA AA.</source>
        <translation>帧头字节：每一帧都以 AA AA 开头。</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Channel, in hex: 01 to %1 for relays 1 to %2. A channel box writes its own channel here.</source>
        <translation>通道（十六进制）：01 至 %1 对应继电器 1 至 %2。勾选通道框时会把它的通道写到这里。</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Command: AA switches the relay on, 55 off. A channel box writes its own command here; the online detection sends the one standing here.</source>
        <translation>命令：AA 打开继电器，55 关闭。勾选通道框时会把它的命令写到这里；在线检测发送这里的命令。</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Check byte: channel XOR command, worked out when a frame with command AA, 55 or 66 is sent.</source>
        <translation>校验字节：通道与命令的异或，在发送命令为 AA、55 或 66 的帧时算出。</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>What the board sends back, in hex, five bytes at a time. It is cleared before each channel box&apos;s frame.</source>
        <translation>继电器板发回的数据，十六进制，每次五个字节。每次通道框发送帧之前会清空。</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Relay %1: tick to switch it on (command AA), clear to switch it off (55).</source>
        <translation>继电器 %1：勾选打开（命令 AA），取消勾选关闭（55）。</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>&lt;h3&gt;Keys&lt;/h3&gt;&lt;p&gt;&lt;b&gt;Tab&lt;/b&gt; and &lt;b&gt;Shift+Tab&lt;/b&gt; move between the boxes, fields and buttons; &lt;b&gt;Space&lt;/b&gt; switches the channel box that has the focus, again and again.&lt;br&gt;&lt;b&gt;Ctrl+P&lt;/b&gt; (or a click on the port line, or a right-click on the window) chooses the port.&lt;br&gt;&lt;b&gt;F1&lt;/b&gt; opens this help.&lt;/p&gt;</source>
        <translation>&lt;h3&gt;按键&lt;/h3&gt;&lt;p&gt;&lt;b&gt;Tab&lt;/b&gt; 和 &lt;b&gt;Shift+Tab&lt;/b&gt; 在通道框、输入框和按钮之间移动；&lt;b&gt;空格&lt;/b&gt;切换有焦点的通道框，可反复按。&lt;br&gt;&lt;b&gt;Ctrl+P&lt;/b&gt;（或单击串口行，或在窗口上右击）选择串口。&lt;br&gt;&lt;b&gt;F1&lt;/b&gt; 打开本帮助。&lt;/p&gt;</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>&lt;h3&gt;Which port&lt;/h3&gt;&lt;p&gt;%1&lt;/p&gt;</source>
        <translation>&lt;h3&gt;使用哪个串口&lt;/h3&gt;&lt;p&gt;%1&lt;/p&gt;</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&lt;h3&gt;Documentation&lt;/h3&gt;&lt;p&gt;The manual page: &lt;code&gt;man relay-panel&lt;/code&gt;. The guides (the panel, ports, the simulated board, relayctl, MQTT, the web page) are in %1, and in &lt;code&gt;docs/&lt;/code&gt; beside the source.&lt;/p&gt;</source>
        <translation>&lt;h3&gt;文档&lt;/h3&gt;&lt;p&gt;手册页：&lt;code&gt;man relay-panel&lt;/code&gt;。使用指南（面板、串口、模拟板、relayctl、MQTT、网页）在 %1，以及源代码旁的 &lt;code&gt;docs/&lt;/code&gt; 中。&lt;/p&gt;</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>&lt;h3&gt;Version and licence&lt;/h3&gt;&lt;p&gt;Relay Panel %1. MIT licence: free to use, change and share, without warranty.&lt;/p&gt;</source>
        <translation>&lt;h3&gt;版本与许可&lt;/h3&gt;&lt;p&gt;Relay Panel %1。MIT 许可：可自由使用、修改和分享，不提供任何担保。&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>window::HelpWindow</name>
    <message>
        <location filename="../src/window/help_window.cpp" line="+15"/>
        <source>Relay Panel help</source>
        <translation>Relay Panel 帮助</translation>
    </message>
</context>
<context>
    <name>window::PortChooser</name>
    <message>
        <location filename="../src/window/port_chooser.cpp" line="+30"/>
        <source>no description</source>
        <translation>无描述</translation>
    </message>
    <message>
        <location line="+27"/>
        <source>Serial port</source>
        <translation>串口</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Port of the relay board:</source>
        <translation>继电器板的串口：</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Or another device:</source>
        <translation>或其他设备：</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <location line="+138"/>
        <source>  — this panel&apos;s port</source>
        <translation>  — 本面板的串口</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>  — failed</source>
        <translation>  — 打开失败</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>  — in use by %1</source>
        <translation>  — 被 %1 占用</translation>
    </message>
</context>
</TS>
