// Web Serial over WebUSB, for browsers that have WebUSB but no Web Serial (Chrome on Android): the
// polyfill speaks to the board's USB CDC interface and offers navigator.serial's interface. The page
// (page.js) uses it only where navigator.serial is missing and navigator.usb is there.
import { serial } from "./web-serial-polyfill.js";

globalThis.velmoSerialPolyfill = { serial };
