#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""relay-web's page in Debian's chromium, driven through chromedriver: a click
reaches the simulated board and the switch follows the board's state (also when
the board goes while a command waits), a relay switched by another MQTT client
shows without a reload, a board whose bridge dies goes offline, and the page reads in Chinese for a Chinese browser, works
from the keyboard and stands in one column on a phone."""

import argparse
import os
import re
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from relay_rig import Rig, switch, wait_for  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

WAIT = 30.0
LONG_NAME = "Greenhouse irrigation pump, north side"


def checked(driver, name):
    found = switch(driver, name)
    return found.get_attribute("aria-checked") if found else None


def open_page(rig, driver):
    driver.get(rig.url)
    wait_for(lambda: switch(driver, "b1 5 Pump"), WAIT, "b1's switch 5 on the page")
    wait_for(lambda: switch(driver, "b2 1 Relay 1"), WAIT, "b2's switch 1 on the page")


def click_reaches_board_and_switch_follows(rig, driver, b1):
    pump = switch(driver, "b1 5 Pump")
    assert pump.aria_role == "switch", pump.aria_role
    assert pump.accessible_name == "b1 5 Pump", pump.accessible_name
    assert pump.get_attribute("aria-checked") == "false"
    start = len(b1.sim.lines)
    pump.click()
    b1.sim.wait_for_line("AA AA 05 AA AF  accepted", WAIT, start)
    wait_for(lambda: checked(driver, "b1 5 Pump") == "true", WAIT, "the switch to show ON")
    switch(driver, "b1 5 Pump").click()
    b1.sim.wait_for_line("AA AA 05 55 50  accepted", WAIT, start)
    wait_for(lambda: checked(driver, "b1 5 Pump") == "false", WAIT, "the switch to show OFF")


def switch_follows_the_state_not_the_click(rig, driver):
    # b3 says it is online but nothing answers for it: the click is refused
    # with 504 after 3 s, and the switch stays as it was.
    b3 = switch(driver, "b3 2 Relay 2")
    b3.click()
    alert = driver.find_element(By.XPATH, '//section[@aria-labelledby="board-b3"]//*[@role="alert"]')
    wait_for(lambda: alert.text, WAIT, "the refusal to show")
    assert "3 s" in alert.text and "command stands" in alert.text, alert.text
    assert b3.get_attribute("aria-checked") == "false"


def waiting_command_of_a_board_that_goes_and_comes_back(rig, driver):
    # b3's 504 above: its board goes offline, so the command is not carried
    # out for now; when the board is back, its bridge may still carry it out,
    # and the page shows what the board has, without the old words beside it.
    alert = driver.find_element(By.XPATH, '//section[@aria-labelledby="board-b3"]//*[@role="alert"]')
    rig.publish("relays/b3/availability", "offline", retain=True)
    wait_for(lambda: alert.text == "Channel 2 not switched: the board is offline", WAIT,
             "the command to be told not switched")
    rig.publish("relays/b3/availability", "online", retain=True)
    rig.publish("relays/b3/2/state", "ON", retain=True)
    wait_for(lambda: checked(driver, "b3 2 Relay 2") == "true", WAIT, "b3 2 to show ON")
    wait_for(lambda: alert.text == "", WAIT, "the words to go with the board back")


def keyboard_switches(rig, driver, b1):
    relay6 = switch(driver, "b1 6 Relay 6")
    start = len(b1.sim.lines)
    relay6.send_keys(Keys.SPACE)
    b1.sim.wait_for_line("AA AA 06 AA AC  accepted", WAIT, start)
    wait_for(lambda: checked(driver, "b1 6 Relay 6") == "true", WAIT, "space to switch 6 on")


def another_client_switches_and_page_follows(rig, driver):
    rig.publish("relays/b2/7/set", "ON")
    wait_for(lambda: checked(driver, "b2 7 Relay 7") == "true", WAIT, "b2 7 to follow MQTT")
    rig.publish("relays/b2/all/set", "ON")
    wait_for(lambda: all(checked(driver, f"b2 {n} Relay {n}") == "true" for n in range(1, 17)),
             WAIT, "all of b2 to follow all/set")


def dead_bridge_goes_offline(rig, driver, b2):
    b2.bridge.process.kill()
    wait_for(lambda: not switch(driver, "b2 1 Relay 1").is_enabled(), WAIT,
             "b2's switches to be disabled")
    heading = driver.find_element(By.XPATH, '//section[@aria-labelledby="board-b2"]//h2')
    # relay-web saw it go: since when, to the second.
    assert re.search(r"offline since \d", heading.text), heading.text


def unknown_state_is_told_in_words(rig, driver):
    # b2's channel 9 has never been switched: a legend says what its look means.
    legend = driver.find_element(By.XPATH, '//p[contains(normalize-space(), "not known yet")]')
    assert "not known yet" in legend.text, legend.text
    assert switch(driver, "b2 9 Relay 9").text.strip() == "9 Relay 9"
    # On a phone, where no tooltip shows, the switch says it in words.
    phone = rig.browser(width=390, height=844)
    open_page(rig, phone)
    assert "not known yet" in switch(phone, "b2 9 Relay 9").text, switch(phone, "b2 9 Relay 9").text


def board_button(driver, board, name):
    found = driver.find_elements(
        By.XPATH, f'//section[@aria-labelledby="board-{board}"]//button[normalize-space()="{name}"]')
    return found[0] if len(found) == 1 else None


def all_off_at_once_and_all_on_after_a_yes(rig, driver, b1):
    names = [f"b1 {n} {LONG_NAME if n == 12 else 'Pump' if n == 5 else f'Relay {n}'}"
             for n in range(1, 17)]
    all_on = board_button(driver, "b1", "All on…")
    all_on.click()
    # Declined: no request starts (a request marks the button busy before it goes).
    driver.switch_to.alert.dismiss()
    assert all_on.get_attribute("aria-busy") is None
    all_on.click()
    driver.switch_to.alert.accept()
    wait_for(lambda: all(checked(driver, name) == "true" for name in names), WAIT, "all of b1 on")
    b1.sim.wait_for_line("AA AA 10 AA BA  accepted", WAIT)
    board_button(driver, "b1", "All off").click()
    wait_for(lambda: all(checked(driver, name) == "false" for name in names), WAIT, "all of b1 off")


def long_names_wrap_on_a_phone(rig):
    phone = rig.browser(width=390, height=844)
    open_page(rig, phone)
    long_name = switch(phone, f"b1 12 {LONG_NAME}")
    assert long_name is not None
    assert LONG_NAME in long_name.text.replace("\n", " "), long_name.text
    # Nothing inside the switch is cut: every part shows its whole width.
    cut = phone.execute_script(
        "return [...arguments[0].querySelectorAll('*')]"
        ".filter(part => part.scrollWidth > part.clientWidth + 1).length", long_name)
    assert cut == 0, f"{cut} parts of the switch are cut"


def offline_board_is_retired_from_the_page(rig, driver):
    assert not board_button(driver, "b1", "Retire…").is_displayed(), "an online board offers Retire"
    retire = board_button(driver, "b2", "Retire…")
    wait_for(lambda: retire.is_displayed(), WAIT, "b2's Retire button")
    retire.click()
    driver.switch_to.alert.accept()
    wait_for(lambda: not driver.find_elements(By.XPATH, '//section[@aria-labelledby="board-b2"]'),
             WAIT, "b2 to leave the page")
    assert switch(driver, "b1 5 Pump") is not None
    # A board of that id that reports again (retired by mistake, its bridge
    # started again) takes its place among the others.
    rig.publish("relays/b2/availability", "offline", retain=True)
    wait_for(lambda: driver.find_elements(By.XPATH, '//section[@aria-labelledby="board-b2"]'),
             WAIT, "b2 to come back to the page")
    ids = [section.get_attribute("aria-labelledby") for section in
           driver.find_elements(By.XPATH, '//main//section')]
    assert ids == sorted(ids), ids


def narrow_screen_has_one_column(rig):
    driver = rig.browser(width=400, height=900)
    open_page(rig, driver)
    first = driver.find_element(By.XPATH, '//section[@aria-labelledby="board-b1"]')
    second = driver.find_element(By.XPATH, '//section[@aria-labelledby="board-b2"]')
    assert first.location["x"] == second.location["x"], (first.location, second.location)
    assert second.location["y"] > first.location["y"]
    width = driver.execute_script("return document.documentElement.scrollWidth")
    inner = driver.execute_script("return window.innerWidth")
    assert width <= inner, f"page {width} px wide in a {inner} px window"


def chinese_browser_reads_chinese(rig):
    driver = rig.browser(language="zh-CN")
    driver.get(rig.url)
    wait_for(lambda: switch(driver, "b1 7 继电器 7"), WAIT, "the Chinese switch name")
    assert driver.find_element(By.TAG_NAME, "h1").text == "继电器板"
    assert driver.find_element(By.TAG_NAME, "html").get_attribute("lang") == "zh-CN"
    assert switch(driver, "b1 5 Pump") is not None


def broker_down_is_told(rig, driver):
    # The header says "Live" only while relay-web has its broker.
    link = driver.find_element(By.ID, "link")
    assert link.get_attribute("data-broker") == "connected", link.text
    rig.broker.stop(signal.SIGKILL)
    wait_for(lambda: link.get_attribute("data-broker") == "down", WAIT, "the broker shown down")
    assert rig.broker_url in link.text and "trying again at" in link.text, link.text
    assert "Live" not in link.text, link.text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--relay-web", required=True)
    parser.add_argument("--relay-mqtt", required=True)
    parser.add_argument("--relay-board-sim", required=True)
    arguments = parser.parse_args()
    rig = Rig(arguments.relay_web, arguments.relay_mqtt, arguments.relay_board_sim)
    try:
        rig.start_broker()
        b1 = rig.add_board("b1", ["5=Pump", f"12={LONG_NAME}"])
        b2 = rig.add_board("b2")
        rig.publish("relays/b3/availability", "online", retain=True)
        rig.start_web()
        driver = rig.browser()
        open_page(rig, driver)
        wide_first = driver.find_element(By.XPATH, '//section[@aria-labelledby="board-b1"]')
        wide_second = driver.find_element(By.XPATH, '//section[@aria-labelledby="board-b2"]')
        assert wide_first.location["y"] == wide_second.location["y"], "two columns when wide"
        for step in (lambda: click_reaches_board_and_switch_follows(rig, driver, b1),
                     lambda: switch_follows_the_state_not_the_click(rig, driver),
                     lambda: waiting_command_of_a_board_that_goes_and_comes_back(rig, driver),
                     lambda: keyboard_switches(rig, driver, b1),
                     lambda: unknown_state_is_told_in_words(rig, driver),
                     lambda: all_off_at_once_and_all_on_after_a_yes(rig, driver, b1),
                     lambda: long_names_wrap_on_a_phone(rig),
                     lambda: another_client_switches_and_page_follows(rig, driver),
                     lambda: narrow_screen_has_one_column(rig),
                     lambda: chinese_browser_reads_chinese(rig),
                     lambda: dead_bridge_goes_offline(rig, driver, b2),
                     lambda: offline_board_is_retired_from_the_page(rig, driver),
                     lambda: broker_down_is_told(rig, driver)):
            step()
        print("PASS: every browser scenario")
        return 0
    except AssertionError as failure:
        print(f"FAIL: {failure}")
        if rig.web:
            print("relay-web said:\n" + "\n".join(rig.web.lines[-20:]))
        return 1
    finally:
        rig.stop()


if __name__ == "__main__":
    sys.exit(main())
