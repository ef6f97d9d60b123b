#include "shell/shell_impl.h"

#include <nlohmann/json.hpp>

namespace orvane::shell {

namespace {

// The page-side entry point that `emit` calls; web/shell/bridge.ts defines it.
constexpr std::string_view bridge_global = "__ORVANE_BRIDGE__";

}

// The script that hands one event to the page's bridge. The payload travels as
// a string literal and is parsed by the page, so a malformed payload can only
// fail to parse, never run as code.
std::string event_script(std::string_view event, std::string_view payload_json)
{
    auto const event_literal = nlohmann::json(std::string(event)).dump(-1, ' ', false,
        nlohmann::json::error_handler_t::replace);
    auto const payload_literal = nlohmann::json(std::string(payload_json)).dump(-1, ' ', false,
        nlohmann::json::error_handler_t::replace);
    return "window." + std::string(bridge_global) + "&&window." + std::string(bridge_global) + ".dispatch("
        + event_literal + "," + payload_literal + ");";
}

// The script that hands one message to a page channel; the message travels as
// a string literal, as an event's payload does.
std::string channel_script(std::uint64_t id, std::string_view message_json)
{
    auto const message_literal = nlohmann::json(std::string(message_json)).dump(-1, ' ', false,
        nlohmann::json::error_handler_t::replace);
    return "window." + std::string(bridge_global) + "&&window." + std::string(bridge_global) + ".channel("
        + std::to_string(id) + "," + message_literal + ");";
}

// The drop event of files dragged from the desktop, at a point in CSS pixels,
// with the token of their hand-over. The texts travel as string literals, so
// they can never run as code.
std::string drop_script(std::string_view uri_list, std::string_view hand_over_token, double x, double y)
{
    auto const literal = [](std::string_view text) {
        return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    auto const left = nlohmann::json(x).dump();
    auto const top = nlohmann::json(y).dump();
    return "(function(){var d=new DataTransfer();d.setData('text/uri-list'," + literal(uri_list)
        + ");d.setData('application/x-orvane-hand-over'," + literal(hand_over_token)
        + ");var t=document.elementFromPoint(" + left + "," + top
        + ")||document;t.dispatchEvent(new DragEvent('drop',{bubbles:true,cancelable:true,composed:true,clientX:"
        + left + ",clientY:" + top + ",dataTransfer:d}));})();";
}

// Runs before any script of a page: tells the bridge its window label and
// where video files are served, and reports the page's first drawn frame.
std::string bootstrap_script(std::string_view label, std::string_view media_base)
{
    auto const label_literal = nlohmann::json(std::string(label)).dump();
    auto const media_literal = nlohmann::json(std::string(media_base)).dump();
    return "Object.defineProperty(window,'__ORVANE_LABEL__',{value:" + label_literal
        + "});Object.defineProperty(window,'__ORVANE_MEDIA__',{value:" + media_literal + "});"
          "(function(){var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers.painted;"
          "if(!h)return;var f=function(){requestAnimationFrame(function(){requestAnimationFrame(function(){"
          "h.postMessage(location.href);});});};"
          "if(document.readyState==='loading')document.addEventListener('DOMContentLoaded',f);else f();})();";
}

std::string outline_watch_script()
{
    return "(function(){var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers.outline;"
           "if(!h)return;var kinds=0,ticking=false;"
           // 1: what it draws changed; 2: the window was resized.
           "var post=function(kind){if(kinds){kinds|=kind;return;}kinds=kind;"
           "Promise.resolve().then(function(){var k=kinds;kinds=0;h.postMessage(k);});};"
           "var changed=function(){post(1);};"
           // Infinite animations (a blinking dot) would keep it posting for good.
           "var moving=function(){return document.getAnimations().some(function(a){var t=a.effect&&"
           "a.effect.getComputedTiming();return a.playState==='running'&&t&&t.iterations!==Infinity;});};"
           "var tick=function(){changed();if(moving())requestAnimationFrame(tick);else ticking=false;};"
           "var follow=function(){changed();if(!ticking){ticking=true;requestAnimationFrame(tick);}};"
           "var start=function(){new MutationObserver(follow).observe(document.documentElement,"
           "{subtree:true,childList:true,attributes:true,characterData:true});"
           "['animationstart','transitionrun','transitionstart'].forEach(function(e){addEventListener(e,follow,true);});"
           "['animationend','animationcancel','transitionend','transitioncancel','load']"
           ".forEach(function(e){addEventListener(e,changed,true);});"
           "addEventListener('resize',function(){post(2);});changed();};"
           "if(document.readyState==='loading')document.addEventListener('DOMContentLoaded',start);else start();})();";
}

std::string tooltip_watch_script()
{
    return "(function(){var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers.tooltip;"
           "if(!h)return;"
           // The element whose title is the tooltip at a node, as the engine takes it: the nearest one with a
           // title attribute, an empty one included.
           "var titled=function(n){for(;n;n=n.parentNode){if(n.nodeType===1)return n.closest('[title]');}return null;};"
           // Where the pointer is, and the titled element it is over.
           "var x=NaN,y=NaN,under=null;"
           // Until reported: the titled element under the pointer at the last press or hold, and its place then
           // (the point itself where there was none). A new page starts as if pressed over nothing.
           "var armed=true,held=null,place={left:NaN,top:NaN,right:NaN,bottom:NaN};"
           "var hold=function(){armed=true;held=under;"
           "place=held?held.getBoundingClientRect():{left:x,top:y,right:x,bottom:y};};"
           "var report=function(){armed=false;h.postMessage(0);};"
           // What the press brought under a still pointer (a menu, a dialog, the button that took the pressed
           // one's place) is not where the pointer went; an element inside the pressed one is.
           "var follow=function(e){x=e.clientX;y=e.clientY;if(e.type==='pointerover')under=titled(e.target);"
           "if(!armed)return;"
           "var inside=x>=place.left&&x<=place.right&&y>=place.top&&y<=place.bottom;"
           "if(!inside||held&&under&&under!==held&&held.contains(under))report();};"
           "addEventListener('pointerover',follow,true);addEventListener('pointermove',follow,true);"
           // Out of the page: back on the element it left, the pointer has moved on. Told even when no press
           // of the page's own armed it, for a hold the page never heard of (a press on no element of its own).
           "addEventListener('pointerout',function(e){if(e.relatedTarget)return;under=null;report();},true);"
           // The shell holds at the press itself, but a report of the pointer's arrival posted before the
           // page got the press can reach it after and lift that hold: the press is told, after that report.
           "var press=function(e){x=e.clientX;y=e.clientY;under=titled(e.target);hold();h.postMessage(2);};"
           "addEventListener('pointerdown',press,true);addEventListener('mousedown',press,true);"
           // The page's state moving on under a still pointer takes the titled element away (a view closed):
           // its tooltip must not stay up over what replaced it, so the shell is asked to put it away, held
           // until the pointer moves. A hold already under way (the press that closed the view) stands.
           "new MutationObserver(function(){if(!under||under.isConnected)return;under=null;"
           "if(!armed){hold();h.postMessage(1);}})"
           ".observe(document,{subtree:true,childList:true});"
           // The shell holds for what the page may never hear of: a key the window took, a modal dialog.
           "Object.defineProperty(window,'__ORVANE_HOLD_TOOLTIPS__',{value:hold});})();";
}

}
