// A minimal RFB 3.8 viewer: raw encoding, 32-bit true colour, key events.
const $=i=>document.getElementById(i);
const c=$("screen"),g=c.getContext("2d");
const ws=new WebSocket((location.protocol=="https:"?"wss://":"ws://")+location.host+"/lk/display/");
ws.binaryType="arraybuffer";
let buf=new Uint8Array(0),state="version",w=0,h=0;
const need=n=>buf.length>=n;
const take=n=>{const r=buf.slice(0,n);buf=buf.slice(n);return r};
const u16=(a,o)=>(a[o]<<8)|a[o+1];const u32=(a,o)=>((a[o]<<24)|(a[o+1]<<16)|(a[o+2]<<8)|a[o+3])>>>0;
const send=a=>ws.readyState==1&&ws.send(new Uint8Array(a));
function update(){send([3,1,0,0,0,0,w>>8,w&255,h>>8,h&255])}
let rect=null,rects=0;
function step(){for(;;){
 if(state=="version"){if(!need(12))return;take(12);ws.send(new TextEncoder().encode("RFB 003.008\n"));state="sec"}
 else if(state=="sec"){if(!need(1))return;const n=buf[0];if(!need(1+n))return;take(1+n);send([1]);state="secres"}
 else if(state=="secres"){if(!need(4))return;take(4);send([1]);state="init"}
 else if(state=="init"){if(!need(24))return;const l=u32(buf,20);if(!need(24+l))return;const a=take(24+l);
  w=u16(a,0);h=u16(a,2);c.width=w;c.height=h;
  send([0,0,0,0,32,24,0,1,0,255,0,255,0,255,16,8,0,0,0,0]);send([2,0,0,1,0,0,0,0]);update();state="msg"}
 else if(state=="msg"){if(!need(4))return;if(buf[0]!=0){take(1);continue}const a=take(4);rects=u16(a,2);state="rect"}
 else if(state=="rect"){if(rects==0){state="msg";update();continue}if(!need(12))return;const a=take(12);
  rect={x:u16(a,0),y:u16(a,2),w:u16(a,4),h:u16(a,6)};state="pix"}
 else if(state=="pix"){const n=rect.w*rect.h*4;if(!need(n))return;const p=take(n);const img=g.createImageData(rect.w,rect.h);
  for(let i=0;i<n;i+=4){img.data[i]=p[i+2];img.data[i+1]=p[i+1];img.data[i+2]=p[i];img.data[i+3]=255}
  g.putImageData(img,rect.x,rect.y);rects--;state="rect"}}}
ws.onmessage=e=>{const d=new Uint8Array(e.data);const n=new Uint8Array(buf.length+d.length);n.set(buf);n.set(d,buf.length);buf=n;step()};
ws.onopen=()=>{$("status").textContent="connected"};ws.onclose=()=>{$("status").textContent="closed"};
c.onkeydown=e=>{let k=e.key.length==1?e.key.charCodeAt(0):{Enter:0xff0d,Backspace:0xff08,Tab:0xff09,Escape:0xff1b}[e.key];
 if(k===undefined)return;e.preventDefault();for(const d of [1,0])send([4,d,0,0,(k>>>24)&255,(k>>16)&255,(k>>8)&255,k&255])};
