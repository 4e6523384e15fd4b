// The display page's viewer: RFB 3.8 over the display WebSocket; Raw, Hextile and DesktopSize in
// 32-bit true colour; keys typed on the canvas go to the board's console.
const $=i=>document.getElementById(i);
const c=$("screen"),g=c.getContext("2d");
const ws=new WebSocket((location.protocol=="https:"?"wss://":"ws://")+location.host+"/lk/display/");
ws.binaryType="arraybuffer";
let buf=new Uint8Array(0),state="version",w=0,h=0,rects=0,r=null;
const take=n=>{const a=buf.subarray(0,n);buf=buf.subarray(n);return a};
const u16=(a,o)=>(a[o]<<8)|a[o+1];
const u32=(a,o)=>((a[o]<<24)|(a[o+1]<<16)|(a[o+2]<<8)|a[o+3])>>>0;
const send=a=>{if(ws.readyState==1)ws.send(new Uint8Array(a))};
const request=inc=>send([3,inc,0,0,0,0,w>>8,w&255,h>>8,h&255]);
const size=(nw,nh)=>{w=nw;h=nh;c.width=w;c.height=h};
// A pixel is 4 bytes, blue first; drawn as RGBA.
function paint(x,y,rw,rh,f){const img=g.createImageData(rw,rh),d=img.data;
 for(let j=0;j<rh;j++)for(let i=0;i<rw;i++){const p=f(i,j),o=(j*rw+i)*4;d[o]=p>>16&255;d[o+1]=p>>8&255;d[o+2]=p&255;d[o+3]=255}
 g.putImageData(img,x,y)}
const px=(a,o)=>a[o]|a[o+1]<<8|a[o+2]<<16;
// The length of a Hextile rectangle's data, or -1 while it has not all arrived.
function hexLen(rw,rh){let o=0;for(let ty=0;ty<rh;ty+=16)for(let tx=0;tx<rw;tx+=16){
 const tw=Math.min(16,rw-tx),th=Math.min(16,rh-ty);if(buf.length<o+1)return -1;const s=buf[o++];
 if(s&1){o+=tw*th*4;continue}o+=(s&2?4:0)+(s&4?4:0);
 if(s&8){if(buf.length<o+1)return -1;o+=1+buf[o]*(s&16?6:2)}}return buf.length<o?-1:o}
let bg=0,fg=0;
function hextile(x,y,rw,rh,a){let o=0;for(let ty=0;ty<rh;ty+=16)for(let tx=0;tx<rw;tx+=16){
 const tw=Math.min(16,rw-tx),th=Math.min(16,rh-ty),s=a[o++];
 if(s&1){const b=o;paint(x+tx,y+ty,tw,th,(i,j)=>px(a,b+(j*tw+i)*4));o+=tw*th*4;continue}
 if(s&2){bg=px(a,o);o+=4}if(s&4){fg=px(a,o);o+=4}
 const t=new Int32Array(tw*th).fill(bg);
 if(s&8){const n=a[o++];for(let k=0;k<n;k++){let col=fg;if(s&16){col=fg=px(a,o);o+=4}
  const sx=a[o]>>4,sy=a[o]&15,sw=(a[o+1]>>4)+1,sh=(a[o+1]&15)+1;o+=2;
  for(let j=sy;j<sy+sh;j++)for(let i=sx;i<sx+sw;i++)t[j*tw+i]=col}}
 paint(x+tx,y+ty,tw,th,(i,j)=>t[j*tw+i])}}
function step(){for(;;){
 if(state=="version"){if(buf.length<12)return;take(12);send([..."RFB 003.008\n"].map(ch=>ch.charCodeAt(0)));state="types"}
 else if(state=="types"){if(buf.length<1||buf.length<1+buf[0])return;take(1+buf[0]);send([1]);state="result"}
 else if(state=="result"){if(buf.length<4)return;if(u32(take(4),0)!=0){ws.close();return}send([1]);state="init"}
 else if(state=="init"){if(buf.length<24||buf.length<24+u32(buf,20))return;const a=take(24+u32(buf,20));size(u16(a,0),u16(a,2));
  send([0,0,0,0,32,24,0,1,0,255,0,255,0,255,16,8,0,0,0,0]);send([2,0,0,3,0,0,0,5,0,0,0,0,255,255,255,33]);
  request(0);state="msg"}
 else if(state=="msg"){if(buf.length<4)return;if(buf[0]!=0){ws.close();return}rects=u16(take(4),2);state="rect";request(1)}
 else if(state=="rect"){if(rects==0){state="msg";continue}if(buf.length<12)return;const a=take(12);
  r={x:u16(a,0),y:u16(a,2),w:u16(a,4),h:u16(a,6),e:u32(a,8)|0};
  if(r.e==-223){size(r.w,r.h);rects--;request(0);continue}state="data"}
 else if(state=="data"){const n=r.e==5?hexLen(r.w,r.h):r.w*r.h*4;if(n<0||buf.length<n)return;const a=take(n);
  if(r.e==5)hextile(r.x,r.y,r.w,r.h,a);else paint(r.x,r.y,r.w,r.h,(i,j)=>px(a,(j*r.w+i)*4));rects--;state="rect"}}}
ws.onmessage=e=>{const d=new Uint8Array(e.data),n=new Uint8Array(buf.length+d.length);n.set(buf);n.set(d,buf.length);buf=n;step()};
ws.onopen=()=>{$("status").textContent="connected";c.focus()};
ws.onclose=()=>{$("status").textContent="closed"};
const named={Enter:0xff0d,Backspace:0xff08,Tab:0xff09,Escape:0xff1b,Home:0xff50,ArrowLeft:0xff51,ArrowUp:0xff52,
 ArrowRight:0xff53,ArrowDown:0xff54,End:0xff57,Delete:0xffff,Control:0xffe3};
const key=(k,d)=>send([4,d,0,0,k>>>24&255,k>>16&255,k>>8&255,k&255]);
const sym=e=>e.key.length==1?e.key.charCodeAt(0):named[e.key];
c.onkeydown=e=>{const k=sym(e);if(k===undefined)return;e.preventDefault();key(k,1);if(k!=0xffe3)key(k,0)};
c.onkeyup=e=>{if(e.key=="Control")key(0xffe3,0)};
